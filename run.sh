#!/usr/bin/env bash
# Installs what is needed, builds, and starts the management server in the foreground on the embedded
# default: the registry store and data under KRX_ROOT (default ./var).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
build=${KRX_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
export KRX_ROOT=${KRX_ROOT:-$PWD/var}
mkdir -p "$KRX_ROOT"
server="$build/bin/RYN"
if [ ! -x "$server" ]; then
  echo "The management server is not built yet: this tree holds the platform layer, the object runtime, the"
  echo "foundation library and the registry tool."
  echo "The registry store is at $KRX_ROOT; inspect it with $build/bin/krxreg --help."
  exit 0
fi
exec "$server"
