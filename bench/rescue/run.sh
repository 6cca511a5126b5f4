#!/bin/sh
# Rescue against GNU ddrescue on a file that fails like a failing disk: 256 MiB, 200 bad sectors
# in 10 areas of 20, each failing read taking 50 ms (the fault shim of ../shared/tools). Twice:
# with a disk that hands over the good sectors in front of a bad one, and with one that fails
# the whole request (FAULT_WHOLE=1, as the kernel's buffered block-device reads do).
# Usage: run.sh BUILD_FOLDER [SHIM_SOURCE]
set -eu
build=${1:?usage: run.sh BUILD_FOLDER [SHIM_SOURCE]}
cli="$build/cli/kessarin-cli"
here=$(cd "$(dirname "$0")" && pwd)
shim_source=${2:-$here/../../../shared/tools/badsectors.c}
[ -x "$cli" ] || { echo "missing $cli (build the kessarin-cli target)"; exit 1; }
[ -f "$shim_source" ] || { echo "the fault shim $shim_source is missing: no rescue benchmark"; exit 0; }
command -v ddrescue >/dev/null || { echo "ddrescue missing (apt-get install gddrescue): no rescue benchmark"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rescue-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
gcc -shared -fPIC -O2 -o "$work/badsectors.so" "$shim_source" -ldl

size=268435456
head -c $size /dev/urandom >"$work/source"
# Ten areas of 20 sectors, spread over the file at sector boundaries that no read size divides.
ranges=""
cp "$work/source" "$work/expected"
for area in 0 1 2 3 4 5 6 7 8 9; do
    start=$((area * 25 * 1048576 + 1048576 + (area * 7919 % 2048) * 512))
    end=$((start + 20 * 512))
    ranges="$ranges${ranges:+,}$start-$end"
    dd if=/dev/zero of="$work/expected" bs=512 seek=$((start / 512)) count=20 conv=notrunc status=none
done
cat "$work/source" >/dev/null # into the page cache: the shim's delays stand for the drive

export FAULT_FILE="$work/source" FAULT_RANGES="$ranges" FAULT_DELAY_MS=50
shim="$work/badsectors.so"
now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l; }

# Runs one rescue under the shim; prints its wall time.
timed() {
    t0=$(now)
    LD_PRELOAD=$shim "$@" >/dev/null 2>&1 || true
    t1=$(now)
    seconds "$t0" "$t1"
}

# The image at the source's length (ddrescue leaves a bad end unwritten), compared with what a
# perfect rescue holds: every readable byte, zeros for the bad sectors.
same_as_expected() {
    cp "$1" "$work/check"
    truncate -s $size "$work/check"
    if cmp -s "$work/check" "$work/expected"; then echo same; else echo DIFFERENT; fi
}

measure() {
    export FAULT_WHOLE=$1
    rm -f "$work"/*.img "$work"/*.map
    dd0=$(timed ddrescue -q "$work/source" "$work/dd0.img" "$work/dd0.map")
    k0=$(timed "$cli" rescue "$work/source" "$work/k0.img" "$work/k0.map" --retries 0 --quiet)
    dd2=$(timed ddrescue -q -r2 "$work/source" "$work/dd2.img" "$work/dd2.map")
    k2=$(timed "$cli" rescue "$work/source" "$work/k2.img" "$work/k2.map" --quiet)
    limit=$(echo "$dd0 * 1.2" | bc -l)
    t0=$(now)
    LD_PRELOAD=$shim timeout --preserve-status -s INT "$limit" "$cli" rescue "$work/source" "$work/stop.img" \
        "$work/stop.map" --quiet >/dev/null 2>&1 && stop_code=0 || stop_code=$?
    t1=$(now)

    printf 'ddrescue (default, one read per bad sector): %.2f s, image %s\n' "$dd0" "$(same_as_expected "$work/dd0.img")"
    printf 'rescue --retries 0:                         %.2f s, image %s\n' "$k0" "$(same_as_expected "$work/k0.img")"
    printf 'ratio rescue --retries 0 / ddrescue:        %.3f (target <= 1)\n' "$(echo "$k0 / $dd0" | bc -l)"
    printf 'ddrescue -r2 (three reads per bad sector):  %.2f s, image %s\n' "$dd2" "$(same_as_expected "$work/dd2.img")"
    printf 'rescue (default, 2 retry passes):           %.2f s, image %s\n' "$k2" "$(same_as_expected "$work/k2.img")"
    printf 'ratio rescue / ddrescue -r2:                %.3f (target <= 1)\n' "$(echo "$k2 / $dd2" | bc -l)"
    cmp -s "$work/k0.img" "$work/k2.img" && echo "rescue images with 0 and 2 retry passes: identical"
    printf 'rescue stopped with Ctrl-C after %.2f s (1.2 x ddrescue default), exit %s: image %s\n' \
        "$(seconds "$t0" "$t1")" "$stop_code" "$(same_as_expected "$work/stop.img")"
    if command -v ddrescuelog >/dev/null; then
        echo "its map, as ddrescuelog reads it:"
        ddrescuelog -t "$work/stop.map" | grep -E "rescued|bad-sector|current status|non-"
    fi
}

echo "source: 256 MiB, bad areas $ranges, 50 ms per failing read"
echo "== a failing read hands over the sectors in front of the bad one"
measure 0
echo "== a failing read fails whole (FAULT_WHOLE=1)"
measure 1
