#!/bin/sh
# Copier against cp on a 1 GiB file read from the page cache: the copy worker as the wizard runs
# it, and `kessarin-cli copy`. Usage: run.sh BUILD_FOLDER
set -eu
build=${1:?usage: run.sh BUILD_FOLDER}
bench="$build/bench/copier/kessarin_copy_bench"
cli="$build/cli/kessarin-cli"
[ -x "$bench" ] || { echo "missing $bench (build the kessarin_copy_bench target)"; exit 1; }
[ -x "$cli" ] || { echo "missing $cli (build the kessarin-cli target)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

head -c 1073741824 /dev/urandom >"$work/source"
cat "$work/source" >/dev/null # into the page cache before timing

now() { date +%s.%N; }
smaller() { [ -z "$2" ] || [ "$(echo "$1 < $2" | bc -l)" = 1 ]; }
best_cp=""
best_cp_sync=""
best_copier=""
best_cli=""
best_cp_cpu=""
best_copier_cpu=""
peak=""

run_cp() {
    t0=$(now); /usr/bin/time -f "%U %S" -o "$work/cp.time" cp "$work/source" "$work/cp.out"; t1=$(now)
    # kessarin-cli copy puts its output on the disk before it names it: cp and a sync of the
    # copy do as much.
    sync "$work/cp.out"; t2=$(now)
    s=$(echo "$t1 - $t0" | bc -l)
    s_sync=$(echo "$t2 - $t0" | bc -l)
    cpu=$(awk '{print $1 + $2}' "$work/cp.time")
    if smaller "$s" "$best_cp"; then best_cp=$s; fi
    if smaller "$s_sync" "$best_cp_sync"; then best_cp_sync=$s_sync; fi
    if smaller "$cpu" "$best_cp_cpu"; then best_cp_cpu=$cpu; fi
    line="$line cp ${s} s (cpu ${cpu} s, with sync ${s_sync} s),"
}
run_copier() {
    out=$("$bench" "$work/source" "$work/copier.out")
    s=$(echo "$out" | awk '/^copier_seconds/ {print $2}')
    cpu=$(echo "$out" | awk '/^copier_cpu_seconds/ {print $2}')
    peak=$(echo "$out" | awk '/^copier_peak_rss_kib/ {print $2}')
    cmp -s "$work/source" "$work/copier.out" || { echo "copier output differs from the source"; exit 1; }
    if smaller "$s" "$best_copier"; then best_copier=$s; fi
    if smaller "$cpu" "$best_copier_cpu"; then best_copier_cpu=$cpu; fi
    line="$line copier ${s} s (cpu ${cpu} s),"
}
run_cli() {
    t0=$(now); "$cli" copy "$work/source" "$work/cli.out" --quiet; t1=$(now)
    s=$(echo "$t1 - $t0" | bc -l)
    cmp -s "$work/source" "$work/cli.out" || { echo "kessarin-cli copy output differs from the source"; exit 1; }
    if smaller "$s" "$best_cli"; then best_cli=$s; fi
    line="$line kessarin-cli copy ${s} s,"
}

# The machine is shared and slows whichever copy meets a busy moment: each tool takes each place
# in the order twice, each copy starts with the dirty pages of the one before written out, and
# the best time of each counts.
for order in "cp copier cli" "copier cli cp" "cli cp copier" "cp cli copier" "copier cp cli" "cli copier cp"; do
    rm -f "$work/cp.out" "$work/copier.out" "$work/cli.out"
    line="round ($order):"
    for tool in $order; do
        sync
        "run_$tool"
    done
    echo "$line"
done

echo "paths: TFileCopyThread (512-byte blocks, 2 re-reads, ReportProgress with inline hand-overs,"
echo "       no-op bar), and kessarin-cli copy SOURCE TARGET --quiet"
echo "file: 1 GiB, from the page cache, all copies written to files in the same temp folder"
printf 'cp best: %.3f s; cp and sync of the copy best: %.3f s\n' "$best_cp" "$best_cp_sync"
printf 'copier best: %.3f s\n' "$best_copier"
printf 'kessarin-cli copy best: %.3f s\n' "$best_cli"
printf 'ratio copier/cp (wall): %.2f (target <= 1.20)\n' "$(echo "$best_copier / $best_cp" | bc -l)"
printf 'ratio kessarin-cli copy/cp (wall): %.2f (target <= 1.20)\n' "$(echo "$best_cli / $best_cp" | bc -l)"
printf 'ratio kessarin-cli copy/(cp and sync) (wall): %.2f; the command flushes its output before naming it\n' \
    "$(echo "$best_cli / $best_cp_sync" | bc -l)"
printf 'cpu best: cp %.3f s, copier %.3f s\n' "$best_cp_cpu" "$best_copier_cpu"
echo "note: cp and the copier both copy in the kernel (copy_file_range), the copier run by run"
echo "copier peak memory: $peak KiB"
