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
best_cp_cpu=""
best_copier_cpu=""
peak=""
smaller() { [ -z "$2" ] || [ "$(echo "$1 < $2" | bc -l)" = 1 ]; }
for round in 1 2 3; do
    rm -f "$work/cp.out" "$work/copier.out"
    t0=$(now); /usr/bin/time -f "%U %S" -o "$work/cp.time" cp "$work/source" "$work/cp.out"; t1=$(now)
    cp_s=$(echo "$t1 - $t0" | bc -l)
    cp_cpu=$(awk '{print $1 + $2}' "$work/cp.time")
    out=$("$bench" "$work/source" "$work/copier.out")
    copier_s=$(echo "$out" | awk '/^copier_seconds/ {print $2}')
    copier_cpu=$(echo "$out" | awk '/^copier_cpu_seconds/ {print $2}')
    peak=$(echo "$out" | awk '/^copier_peak_rss_kib/ {print $2}')
    cmp -s "$work/source" "$work/copier.out" || { echo "copier output differs from the source"; exit 1; }
    echo "round $round: cp ${cp_s} s (cpu ${cp_cpu} s), copier ${copier_s} s (cpu ${copier_cpu} s)"
    if smaller "$cp_s" "$best_cp"; then best_cp=$cp_s; fi
    if smaller "$copier_s" "$best_copier"; then best_copier=$copier_s; fi
    if smaller "$cp_cpu" "$best_cp_cpu"; then best_cp_cpu=$cp_cpu; fi
    if smaller "$copier_cpu" "$best_copier_cpu"; then best_copier_cpu=$copier_cpu; fi
done

echo "path: TFileCopyThread (512-byte blocks, 2 re-reads, ReportProgress with inline hand-overs, no-op bar)"
echo "file: 1 GiB, from the page cache, both copies written to files in the same temp folder"
printf 'cp best: %.3f s\n' "$best_cp"
printf 'copier best: %.3f s\n' "$best_copier"
printf 'ratio copier/cp (wall): %.2f (target <= 2.00)\n' "$(echo "$best_copier / $best_cp" | bc -l)"
printf 'cpu best: cp %.3f s, copier %.3f s\n' "$best_cp_cpu" "$best_copier_cpu"
echo "note: cp copies in the kernel (copy_file_range); the copier reads into its buffer and writes it out"
echo "copier peak memory: $peak KiB"
