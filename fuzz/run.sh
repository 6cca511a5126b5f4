#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, one after the other, nice'd.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (default: every target of the build)
# The working corpus of each target stays in BUILD_DIR/fuzz/corpus/<target> between runs;
# seeds are made afresh (fixtures, plus the real documents when they are there);
# fuzz/regressions/<target> is replayed first. Fails on any crash, leak, timeout, memory
# blow-up or sanitizer report; the failing input lands in BUILD_DIR/fuzz/artifacts/<target>/,
# to be committed under fuzz/regressions/<target>/ once understood.
# Executions are added up per target in BUILD_DIR/fuzz/executions.tsv.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
list="$build/fuzz/targets.txt"
[ -f "$list" ] || { echo "$list missing: configure with -DKESSARIN_BUILD_FUZZ=ON" >&2; exit 2; }
if [ $# -gt 0 ]; then
    chosen=$(mktemp)
    for target in "$@"; do
        grep -qx "$target" "$list" || { echo "no fuzz target $target in $list" >&2; exit 2; }
        echo "$target" >>"$chosen"
    done
    list=$chosen
fi

# The longest input per target: enough for a compound file's tables and a few streams, or a
# picture past the 2048-byte floor; longer inputs mostly slow every execution down.
max_len() {
    case "$1" in
        fuzz_compound_file | fuzz_word_structure | fuzz_docx) echo 16384 ;;
        fuzz_wmf) echo 4096 ;;
        fuzz_disk_search) echo 65536 ;; # a few small documents among other bytes
        *) echo 8192 ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Seeds per run, so that runs of different targets may go side by side.
mkdir -p "$build/fuzz"
seeds=$(mktemp -d "$build/fuzz/seeds.XXXXXX")
trap 'rm -rf "$seeds" ${chosen:+"$chosen"}' EXIT
"$build/fuzz/kessarin_fuzz_seeds" "$seeds" >/dev/null || { echo "seed generation failed" >&2; exit 1; }

failed=0
totals="$build/fuzz/executions.tsv"
touch "$totals"
while read -r target; do
    [ -n "$target" ] || continue
    binary="$build/fuzz/$target"
    corpus="$build/fuzz/corpus/$target"
    artifacts="$build/fuzz/artifacts/$target"
    regressions="$here/regressions/$target"
    mkdir -p "$corpus" "$artifacts" "$seeds/$target"
    # One log per run: two runs of one target side by side must not count each other's executions.
    log="$build/fuzz/$target.$$.log"
    inputs=("$corpus" "$seeds/$target")
    [ -d "$regressions" ] && inputs+=("$regressions")
    before=$(find "$artifacts" -type f | wc -l)
    echo "== $target: ${seconds}s"
    nice -n 10 "$binary" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "${inputs[@]}" >"$log" 2>&1
    status=$?
    after=$(find "$artifacts" -type f | wc -l)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=${runs:-0}
    previous=$( (
        flock 9
        previous=$(awk -v t="$target" '$1 == t { print $2 }' "$totals")
        previous=${previous:-0}
        grep -v "^$target	" "$totals" >"$totals.$$"
        printf '%s\t%s\n' "$target" $((previous + runs)) >>"$totals.$$"
        mv "$totals.$$" "$totals"
        echo "$previous"
    ) 9>"$totals.lock")
    echo "   $runs executions this run, $((previous + runs)) in all; exit $status"
    if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ] || grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|INVARIANT BROKEN' "$log"; then
        echo "   FAILED: see $log and $artifacts" >&2
        grep -m5 -E 'ERROR|runtime error|INVARIANT|SUMMARY' "$log" >&2
        failed=1
    else
        mv "$log" "$build/fuzz/$target.log"
    fi
done <"$list"
exit $failed
