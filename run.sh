#!/usr/bin/env bash
# Installs what is needed, builds, and starts the management server in the foreground on the embedded
# default: the registry store and data under KRX_ROOT (default ./var). Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
build=${KRX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
case $build in /*) ;; *) build=$PWD/$build ;; esac
bin=$build/bin
lib=$build/lib

export KRX_ROOT=${KRX_ROOT:-$PWD/var}
mkdir -p "$KRX_ROOT"
KRX_ROOT=$(cd "$KRX_ROOT" && pwd)

# The proxy/stub libraries: the monikers of the system's names, and the marshalling of its interfaces
# for the processes that call the server.
proxies=(KRX.ps.so RYN.ps.so PELPS.so MibDevice.ps.so bandwidth-proxy.so network-proxy.so subnet-proxy.so
  onchannel-proxy.so Offchannel.ps.so sparehold-proxy.so Reserva.ps.so Trunkwise.ps.so)

app_id='HKCR\AppID\{C4553C05-DB34-4414-A12B-07CD4341AFED}'
if ! "$bin/krxreg" query "$app_id" LocalService >/dev/null 2>&1; then
  echo "First run: registering the server in $KRX_ROOT"
  # The install path: module data lives in $KRX_ROOT/data/<module>.
  "$bin/krxreg" set 'HKLM\Software\Tarnwick\KRX\3.0' path REG_SZ "$KRX_ROOT/"
  for library in "${proxies[@]}"; do
    if [ -e "$lib/$library" ]; then "$bin/krxregsvr" "$lib/$library"; fi
  done
  # Last, as it marks the registration done. The unit file goes beside the store, so that no root is
  # needed; it is neither enabled nor started.
  export KRX_SYSTEMD_DIR=${KRX_SYSTEMD_DIR:-$KRX_ROOT/systemd}
  mkdir -p "$KRX_SYSTEMD_DIR"
  "$bin/ryn" -Service
fi

# On every start: the service modules of the build's list that the store lacks, so that a store made by an
# earlier run gets the modules built since.
KRX_BUILD_DIR=$build scripts/register-modules

exec "$bin/ryn"
