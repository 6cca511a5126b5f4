#!/bin/sh
# kessarin-cli pictures against foremost on a disk image of pictures and filler (1 GiB with
# about 2,000 pictures by default). Usage: run.sh BUILD_FOLDER [MiB] [pictures]
set -eu
build=${1:?usage: run.sh BUILD_FOLDER [MiB] [pictures]}
mib=${2:-1024}
count=${3:-2000}
cli="$build/cli/kessarin-cli"
bench="$build/bench/carver/carver_bench"
[ -x "$cli" ] || { echo "missing $cli (build the kessarin-cli target)"; exit 1; }
[ -x "$bench" ] || { echo "missing $bench (build the carver_bench target)"; exit 1; }
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "/usr/bin/time missing (apt-get install time)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pictures-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/candidates" "$work/pictures"

if command -v convert >/dev/null 2>&1; then
    # Real pictures of four kinds at a few sizes; bitmaps stay under 64 KiB, as larger ones
    # carry a file size the bitmap signature does not accept.
    for size in 96 160 240 320 480 640; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$work/candidates/p$size.jpg"
        convert -seed "$size" -size "${size}x$((size * 3 / 4))" plasma:fractal -depth 8 "$work/candidates/p$size.png"
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$work/candidates/p$size.gif"
    done
    for size in 48 80 120 140; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "BMP3:$work/candidates/p$size.bmp"
    done
else
    echo "convert (ImageMagick) missing: synthetic metafiles only"
fi
# A signature inside a picture ends it, as the carver cuts it: keep the pictures that a search
# finds whole on their own.
for candidate in "$work"/candidates/*; do
    [ -f "$candidate" ] || continue
    rm -rf "$work/alone"
    "$cli" pictures "$candidate" "$work/alone" --quiet
    found=$(ls "$work/alone")
    if [ "$(echo "$found" | wc -w)" = 1 ] && cmp -s "$work/alone/$found" "$candidate"; then
        cp "$candidate" "$work/pictures/"
    else
        echo "left out $(basename "$candidate"): a signature inside it"
    fi
done
"$bench" make "$work/data.bin" "$work/pictures" "$mib" "$count"
size=$(stat -c %s "$work/data.bin")
placed=$(wc -l <"$work/data.bin.manifest")
gap=$((size / count))
sync
cat "$work/data.bin" >/dev/null # both tools read from the page cache

"$TIME" -f "%e %U %S %M" -o "$work/pictures.time" "$cli" pictures "$work/data.bin" "$work/found" --verbose \
    >"$work/pictures.txt" 2>"$work/listing.txt"
read -r p_wall p_user p_sys p_rss <"$work/pictures.time"

# Every picture placed must be found whole: a file of its size from its offset, with its bytes.
awk '/^  Image/ { sub(":", "", $1); print $6, $2, $1 }' "$work/listing.txt" | sort -n >"$work/found.list"
sort -n "$work/data.bin.manifest" >"$work/placed.list"
intact=0
while read -r offset length name; do
    if grep -q "^$offset $length\$" "$work/placed.list" \
        && tail -c +"$((offset + 1))" "$work/data.bin" | head -c "$length" | cmp -s - "$work/found/$name"; then
        intact=$((intact + 1))
    fi
done <"$work/found.list"
found=$(wc -l <"$work/found.list")
found_bytes=$(du -sb "$work/found" | awk '{print $1}')

echo "image: $((size / 1048576)) MiB with $placed pictures ($(ls "$work/pictures" | wc -l) real ones and 5 metafiles in turn), one every $gap bytes"
sed 's/^/  /' "$work/pictures.txt"
printf 'kessarin-cli pictures: %s s wall (user %s, sys %s), peak RSS %.1f MiB (target < 64 MiB)\n' \
    "$p_wall" "$p_user" "$p_sys" "$(echo "$p_rss / 1024" | bc -l)"
echo "  $found pictures written ($found_bytes bytes); $intact of the $placed placed are found whole (target: all)"
if ! command -v foremost >/dev/null 2>&1; then
    echo "foremost missing (apt-get install foremost): no comparison"
    exit 0
fi
cat >"$work/foremost.conf" <<CONF
jpg y $gap \xff\xd8\xff\xe0
jpg y $gap \xff\xd8\xff\xe1
bmp y $gap BM??\x00\x00
gif y $gap GIF89a
gif y $gap GIF87a
png y $gap \x89PNG\x0d\x0a\x1a\x0a
wmf y $gap \xd7\xcd\xc6\x9a\x00\x00
CONF
"$TIME" -f "%e %U %S %M" -o "$work/foremost.time" \
    foremost -Q -c "$work/foremost.conf" -i "$work/data.bin" -o "$work/foremost" >/dev/null 2>&1 || true
tail -n 1 "$work/foremost.time" >"$work/foremost.last"
read -r f_wall f_user f_sys f_rss <"$work/foremost.last"
f_files=$(find "$work/foremost" -type f ! -name audit.txt | wc -l)
f_bytes=$(du -sb "$work/foremost" | awk '{print $1}')

printf 'foremost: %s s wall (user %s, sys %s), peak RSS %.1f MiB; %s files (%s bytes, at most %s bytes each)\n' \
    "$f_wall" "$f_user" "$f_sys" "$(echo "$f_rss / 1024" | bc -l)" "$f_files" "$f_bytes" "$gap"
printf 'ratio: kessarin-cli pictures %.1fx faster than foremost by wall time (target >= 10)\n' \
    "$(echo "$f_wall / $p_wall" | bc -l)"
