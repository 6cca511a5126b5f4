#!/bin/sh
# Copier against cp on a 1 GiB file read from the page cache. Usage: run.sh BUILD_FOLDER
set -eu
build=${1:?usage: run.sh BUILD_FOLDER}
bench="$build/bench/copier/kessarin_copy_bench"
[ -x "$bench" ] || { echo "missing $bench (build the kessarin_copy_bench target)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

head -c 1073741824 /dev/urandom >"$work/source"
cat "$work/source" >/dev/null # into the page cache before timing

now() { date +%s.%N; }
best_cp=""
best_copier=""
peak=""
for round in 1 2 3; do
    rm -f "$work/cp.out" "$work/copier.out"
    t0=$(now); cp "$work/source" "$work/cp.out"; t1=$(now)
    cp_s=$(echo "$t1 - $t0" | bc -l)
    out=$("$bench" "$work/source" "$work/copier.out")
    copier_s=$(echo "$out" | awk '/^copier_seconds/ {print $2}')
    peak=$(echo "$out" | awk '/^copier_peak_rss_kib/ {print $2}')
    cmp -s "$work/source" "$work/copier.out" || { echo "copier output differs from the source"; exit 1; }
    echo "round $round: cp ${cp_s} s, copier ${copier_s} s"
    if [ -z "$best_cp" ] || [ "$(echo "$cp_s < $best_cp" | bc -l)" = 1 ]; then best_cp=$cp_s; fi
    if [ -z "$best_copier" ] || [ "$(echo "$copier_s < $best_copier" | bc -l)" = 1 ]; then best_copier=$copier_s; fi
done

echo "path: TFileCopyThread (512-byte blocks, 2 re-reads, ReportProgress with inline hand-overs, no-op bar)"
echo "file: 1 GiB, from the page cache, both copies written to files in the same temp folder"
printf 'cp best: %.3f s\n' "$best_cp"
printf 'copier best: %.3f s\n' "$best_copier"
printf 'ratio copier/cp: %.2f (target <= 2.00)\n' "$(echo "$best_copier / $best_cp" | bc -l)"
echo "copier peak memory: $peak KiB"
