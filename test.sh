#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
jobs=$(nproc 2>/dev/null || echo 2)

echo "== lint"
scripts/lint

run() {
    local build=$1
    shift
    echo "== $build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build"
    # Many tests wait on timers and peers more than they compute: twice as many at once as cores.
    (cd "$build" && ctest --output-on-failure --timeout 600 -j "$((jobs * 2))")
}

# Line tables only in both runs: full debug information in every test program would take gigabytes.
run "${KRX_BUILD_DIR:-build}" -DKRX_SANITIZE=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# No optimisation (a third of the compile time of -O1 under the sanitizers, and the checks see every
# access), line tables only, assertions on, so that debug checks such as the per-class live-object counts
# run; the benchmarks, which this tree does not run, are left out.
run "${KRX_BUILD_DIR:-build}-asan" -DKRX_SANITIZE=ON -DKRX_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1"
