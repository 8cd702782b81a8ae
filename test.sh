#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
scripts/reserve-ports
jobs=$(nproc 2>/dev/null || echo 2)
# Most tests wait on timers and peers more than they compute: three times as many at once as cores.
tests_at_once=$((jobs * 3))
normal=${KRX_BUILD_DIR:-build}
sanitized=${KRX_BUILD_DIR:-build}-asan

# Each step's header gives the time since the start, so a slow run shows where its time went.
step() { printf '== %s (at %d min %02d s)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

step lint
scripts/lint

build() {
    local tree=$1
    shift
    step "build $tree"
    cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$tree"
}

# ctest starts first the tests that took longest before, so that no long test is left to run alone at the end:
# a fresh tree gets the times of the tests of 2 s or more from scripts/test-costs/ (a tree's own
# Testing/Temporary/CTestCostData.txt, cut to those lines).
run_tests() {
    local costs=$1/Testing/Temporary/CTestCostData.txt
    if [ ! -e "$costs" ]; then
        mkdir -p "$(dirname "$costs")"
        cp "scripts/test-costs/$2.txt" "$costs"
    fi
    (cd "$1" && ctest --output-on-failure --timeout 600 -j "$tests_at_once")
}

# No debug information in the normal tree: line tables took about a fifteenth of its compile time, and the
# sanitizer tree, whose reports name the lines, keeps them for its product (see KRX_SANITIZE). The
# benchmarks are built last (see below).
build "$normal" -DKRX_SANITIZE=OFF -DKRX_BENCHMARKS_IN_ALL=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG"

# The normal tree's tests mostly wait, so they run while the sanitizer tree compiles; their output
# follows once both are done.
normal_log=$(mktemp "${TMPDIR:-/tmp}/krx-tests-XXXXXX")
bench_log=$(mktemp "${TMPDIR:-/tmp}/krx-bench-XXXXXX")
# The tests' stores sync every commit: their scratch folders go on a memory file system when one has 2 GB
# free, so that the tests do not wait on the disk (krx::testing::scratch_dir).
scratch=
if [ -z "${KRX_TEST_SCRATCH:-}" ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] &&
    [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge 2097152 ]; then
    scratch=$(mktemp -d /dev/shm/krx-scratch-XXXXXX)
    # Other users may pass through (not list it), as through /tmp: the registry's cases of a reader that
    # is another user reach their hives there.
    chmod 0711 "$scratch"
    export KRX_TEST_SCRATCH=$scratch
fi
trap 'rm -f "$normal_log" "$bench_log"; [ -z "$scratch" ] || rm -rf "$scratch"' EXIT
run_tests "$normal" normal >"$normal_log" 2>&1 &
normal_tests=$!

# The build type's flags as in the normal tree: the tests' own code compiles alike there and comes from the
# compiler cache, while the sanitizer build makes the product unoptimised with assertions on (see
# KRX_SANITIZE); the benchmarks, which this tree does not run, are left out.
build_status=0
build "$sanitized" -DKRX_SANITIZE=ON -DKRX_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" || build_status=$?

normal_status=0
wait "$normal_tests" || normal_status=$?
step "tests $normal"
cat "$normal_log"
[ "$build_status" -eq 0 ] || exit "$build_status"

# The sanitizer tree's tests wait on timers and peers for about half their time: the normal tree's
# benchmarks compile meanwhile, at a lower priority, so that they take only what the tests leave.
if grep -q '^build bench/all:' "$normal/build.ninja"; then
    nice -n 10 cmake --build "$normal" --target bench/all >"$bench_log" 2>&1 &
else
    true &
fi
bench_build=$!

step "tests $sanitized"
sanitized_status=0
run_tests "$sanitized" sanitized || sanitized_status=$?

bench_status=0
wait "$bench_build" || bench_status=$?
step "benchmarks built in $normal"
[ "$bench_status" -eq 0 ] || cat "$bench_log"
step end
# The normal tree's output came long before: its failures again, so that the end of the output shows them.
if [ "$normal_status" -ne 0 ]; then
    echo "the tests of $normal that failed, with their output:"
    awk '/Test +#[0-9]+: .*[*][*][*]/ { shown = 1; print; next }
         /^ *[0-9]+\/[0-9]+ Test +#|^ +Start +[0-9]+:/ { shown = 0 }
         /tests passed, [0-9]+ tests failed/ { shown = 0 }
         shown' "$normal_log" | tail -n 400
    sed -n '/The following tests FAILED:/,$p' "$normal_log"
fi
[ "$normal_status" -eq 0 ] && [ "$sanitized_status" -eq 0 ] && [ "$bench_status" -eq 0 ]
