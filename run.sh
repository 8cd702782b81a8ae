#!/usr/bin/env bash
# Installs what is needed, builds, and starts the management server in the foreground on the embedded
# default: the registry store and data under KRX_ROOT (default ./var). Ctrl-C stops it. With KRX_NO_BUILD
# set it installs and builds nothing and runs what the build folder (KRX_BUILD_DIR, default build) holds.
set -euo pipefail
cd "$(dirname "$0")"
build=${KRX_BUILD_DIR:-build}
if [ -z "${KRX_NO_BUILD:-}" ]; then
  scripts/install-deps
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"
fi
scripts/reserve-ports
case $build in /*) ;; *) build=$PWD/$build ;; esac
bin=$build/bin

export KRX_ROOT=${KRX_ROOT:-$PWD/var}
mkdir -p "$KRX_ROOT"
KRX_ROOT=$(cd "$KRX_ROOT" && pwd)

app_id='HKCR\AppID\{C4553C05-DB34-4414-A12B-07CD4341AFED}'
if ! "$bin/krxreg" query "$app_id" LocalService >/dev/null 2>&1; then
  echo "First run: registering the server in $KRX_ROOT"
  # The install path: module data lives in $KRX_ROOT/data/<module>.
  "$bin/krxreg" set 'HKLM\Software\Tarnwick\KRX\3.0' path REG_SZ "$KRX_ROOT/"
  # A lone server that was activated once resumes activity after a restart: its redundancy state file
  # starts with AutoActivate set, every other field at the server's default (format 0x01000001, length
  # 2104, retry delay 1000 ms, 5 retries, priority 0xFFFFFFFF, standby, no peers), little-endian, 2112
  # bytes. A state file that is there already is left as it is.
  state=$KRX_ROOT/data/RYN/state
  if [ ! -e "$state" ]; then
    mkdir -p "$(dirname "$state")"
    {
      printf '\001\000\000\001\070\010\000\000\000\001\000\000'
      printf '\000\000\000\000\000\000\000\000\350\003\000\000\005\000\000\000\000\000\000\000'
      printf '\000\000\000\000\000\000\000\000\377\377\377\377\001\000\000\000'
      head -c 2064 /dev/zero
    } >"$state.new"
    mv "$state.new" "$state"
  fi
  # Last, as it marks the registration done. The unit file goes beside the store, so that no root is
  # needed; it is neither enabled nor started.
  export KRX_SYSTEMD_DIR=${KRX_SYSTEMD_DIR:-$KRX_ROOT/systemd}
  mkdir -p "$KRX_SYSTEMD_DIR"
  "$bin/ryn" -Service
fi

# On every start: the proxy/stub libraries (the monikers of the system's names, and the marshalling of its
# interfaces for the processes that call the server) and the service modules of the build's lists that the
# store lacks, and the UI plug-ins the module list of the console side lacks, so that a store made by an
# earlier run gets the libraries and modules built since.
lists=("$build/proxy_libraries.list" "$build/service_modules.list")
[ ! -e "$build/ui_plugins.list" ] || lists+=("$build/ui_plugins.list")
KRX_BUILD_DIR=$build scripts/register-modules "${lists[@]}"
# The parameter editors where pelc loads them, "bin" of the install path: a link to each library of the
# build's editors.list, made again on every start.
if [ -e "$build/editors.list" ]; then
  mkdir -p "$KRX_ROOT/bin"
  while read -r editor; do
    [ -z "$editor" ] || ln -sfn "$build/lib/$editor" "$KRX_ROOT/bin/$editor"
  done <"$build/editors.list"
fi
# The globe's models, which the build makes, in its data folder under the install path.
if [ -d "$build/data/TarnGlobe" ]; then
  mkdir -p "$KRX_ROOT/data/TarnGlobe"
  cp -f "$build/data/TarnGlobe/"* "$KRX_ROOT/data/TarnGlobe/"
fi
# The tray monitor's default alarm sound, which the build makes, in "sounds" of the install path.
if [ -e "$build/sounds/Alarm.wav" ]; then
  mkdir -p "$KRX_ROOT/sounds"
  cp -f "$build/sounds/Alarm.wav" "$KRX_ROOT/sounds/"
fi
# The console, whenever the build has it: activation then starts this build's program.
[ ! -x "$bin/tarnview" ] || "$bin/tarnview" -RegServer

exec "$bin/ryn"
