#!/usr/bin/env bash
# The program's promise on hostile input, checked three ways with clang:
#   1. the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan);
#   2. the worker, stop and thread tests under ThreadSanitizer, core only (build-tsan);
#   3. every fuzz target for FUZZ_SECONDS (default 60) each (build-fuzz, fuzz/run.sh).
# Usage: scripts/hardening.sh [asan|tsan|fuzz]...   (default: all three)
# Fails when any step reports a finding. Builds are nice'd; set JOBS to change parallelism.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh test

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(asan tsan fuzz)
jobs=${JOBS:-2}
fuzz_seconds=${FUZZ_SECONDS:-60}
launcher="$root/fuzz/warnings-not-errors.sh"
failed=()

configure() {
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DKESSARIN_WERROR=ON -DKESSARIN_BUILD_BENCH=OFF "$@" >/dev/null
}

run_asan() {
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
    configure build-asan -DKESSARIN_SANITIZE=address,undefined || return 1
    nice cmake --build build-asan -j "$jobs" || return 1
    # An allocation over 2 GB can only come from a size field taken on trust.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:max_allocation_size_mb=2048:allocator_may_return_null=0:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # Qt and fontconfig keep caches for the life of the process; only those are let off.
    export LSAN_OPTIONS="suppressions=$root/fuzz/lsan-qt.supp:print_suppressions=0"
    export QT_QPA_PLATFORM=offscreen
    nice ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

run_tsan() {
    echo "== ThreadSanitizer: workers, stops and threads (core only)"
    configure build-tsan -DKESSARIN_SANITIZE=thread -DKESSARIN_BUILD_UI=OFF || return 1
    nice cmake --build build-tsan -j "$jobs" --target kessarin_tests || return 1
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    nice build-tsan/tests/kessarin_tests \
        --gtest_filter='*Thread*:*Worker*:*Stop*:*Interrupt*:*Progress*:*Done*'
}

run_fuzz() {
    echo "== libFuzzer: every target for ${fuzz_seconds}s"
    configure build-fuzz -DKESSARIN_BUILD_FUZZ=ON -DKESSARIN_BUILD_UI=OFF -DKESSARIN_BUILD_TESTS=OFF || return 1
    nice cmake --build build-fuzz -j "$jobs" --target kessarin_fuzz || return 1
    fuzz/run.sh build-fuzz "$fuzz_seconds"
}

for step in "${steps[@]}"; do
    case "$step" in
        asan) run_asan || failed+=(asan) ;;
        tsan) run_tsan || failed+=(tsan) ;;
        fuzz) run_fuzz || failed+=(fuzz) ;;
        *) echo "usage: $0 [asan|tsan|fuzz]..." >&2; exit 2 ;;
    esac
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "hardening: findings in: ${failed[*]}" >&2
    exit 1
fi
echo "hardening: clean"
