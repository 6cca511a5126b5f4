#!/bin/sh
# kessarin-cli pictures against foremost on a disk image of pictures and filler (1 GiB with
# about 2,000 pictures by default). Usage: run.sh BUILD_FOLDER [MiB] [pictures]
#
# The pictures are taken as they come, not chosen by what our own search finds: camera-like
# JPEGs carry a thumbnail in an Exif segment, with its own JFIF start (a signature inside the
# picture) or bare, as most cameras write it. Each side is scored the same way: a placed
# picture counts as found when a file of exactly its bytes was written from its offset; every
# other one is a miss. foremost runs two ways, as its options change its work: with our five
# signatures and the end markers of the formats that have one (JPEG, PNG, GIF), so that both
# sides cut pictures where they end, and with its own built-in readers of these formats.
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
mkdir "$work/pictures" "$work/parts"

if command -v convert >/dev/null 2>&1; then
    # Real pictures of four kinds at a few sizes; bitmaps stay under 64 KiB, as larger ones
    # carry a file size the bitmap signature does not accept.
    for size in 96 160 240 320 480 640; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$work/pictures/p$size.jpg"
        convert -seed "$size" -size "${size}x$((size * 3 / 4))" plasma:fractal -depth 8 "$work/pictures/p$size.png"
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$work/pictures/p$size.gif"
    done
    for size in 48 80 120 140; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "BMP3:$work/pictures/p$size.bmp"
    done
    # Camera-like pictures with a 160 x 120 thumbnail. A JFIF start is 20 bytes: SOI and an
    # APP0 segment of 16; the bare thumbnail keeps SOI and starts with its tables.
    for size in 800 1024; do
        convert -seed "$size" -size "${size}x$((size * 3 / 4))" plasma:fractal "$work/parts/big$size.jpg"
        convert -seed "$((size + 1))" -size 160x120 plasma:fractal "$work/parts/thumb$size.jpg"
        { printf '\377\330'; tail -c +21 "$work/parts/thumb$size.jpg"; } >"$work/parts/bare$size.jpg"
        "$bench" exif "$work/pictures/camera$size.jpg" "$work/parts/big$size.jpg" "$work/parts/bare$size.jpg"
        "$bench" exif "$work/pictures/camera-jfif-thumbnail$size.jpg" "$work/parts/big$size.jpg" \
            "$work/parts/thumb$size.jpg"
    done
else
    echo "convert (ImageMagick) missing: synthetic metafiles only"
fi
"$bench" make "$work/data.bin" "$work/pictures" "$mib" "$count"
size=$(stat -c %s "$work/data.bin")
placed=$(wc -l <"$work/data.bin.manifest")
gap=$((size / count))
sync
cat "$work/data.bin" >/dev/null # both tools read from the page cache

# Scores a side: FOUND lists "offset file" for each file written. Prints the pictures found
# whole, and the misses of each kind of picture placed.
score() {
    sort -n "$1" >"$work/found.sorted"
    sort -n "$work/data.bin.manifest" | while read -r offset length name; do
        file=$(awk -v at="$offset" '$1 == at { print $2; exit }' "$work/found.sorted")
        if [ -n "$file" ] && [ "$(stat -c %s "$file")" = "$length" ] \
            && tail -c +"$((offset + 1))" "$work/data.bin" | head -c "$length" | cmp -s - "$file"; then
            echo "whole $name"
        else
            echo "miss $name"
        fi
    done >"$work/score"
    whole=$(grep -c '^whole' "$work/score" || true)
    misses=$(grep '^miss' "$work/score" | sed 's/^miss //; s/[0-9]*\.\([a-z]*\)$/ .\1/' | sort | uniq -c \
        | awk '{ printf "%s%s %s%s", sep, $1, $2, $3; sep = ", " }')
    echo "$whole of the $placed placed found whole; misses: ${misses:-none}"
}

"$TIME" -f "%e %U %S %M" -o "$work/pictures.time" "$cli" pictures "$work/data.bin" "$work/found" --verbose \
    >"$work/pictures.txt" 2>"$work/listing.txt"
read -r p_wall p_user p_sys p_rss <"$work/pictures.time"
awk -v dir="$work/found" '/^  Image/ { sub(":", "", $1); print $6, dir "/" $1 }' "$work/listing.txt" \
    >"$work/ours.list"
p_files=$(wc -l <"$work/ours.list")
p_bytes=$(du -sb "$work/found" | awk '{print $1}')
p_score=$(score "$work/ours.list")

echo "image: $((size / 1048576)) MiB with $placed pictures ($(ls "$work/pictures" | wc -l) real ones, 4 of them camera-like with a thumbnail, and 5 metafiles in turn), one every $gap bytes"
sed 's/^/  /' "$work/pictures.txt"
printf 'kessarin-cli pictures: %s s wall (user %s, sys %s), peak RSS %.1f MiB (target < 64 MiB)\n' \
    "$p_wall" "$p_user" "$p_sys" "$(echo "$p_rss / 1024" | bc -l)"
echo "  $p_files files ($p_bytes bytes); $p_score"
if ! command -v foremost >/dev/null 2>&1; then
    echo "foremost missing (apt-get install foremost): no comparison"
    exit 0
fi

# run_foremost LABEL DESCRIPTION OPTIONS...: foremost over the image, scored as above.
run_foremost() {
    label=$1 description=$2
    shift 2
    out="$work/foremost-$label"
    "$TIME" -f "%e %U %S %M" -o "$work/foremost.time" \
        foremost -Q "$@" -i "$work/data.bin" -o "$out" >/dev/null 2>&1 || true
    tail -n 1 "$work/foremost.time" >"$work/foremost.last"
    read -r f_wall f_user f_sys f_rss <"$work/foremost.last"
    # audit.txt: "N:  NAME  SIZE UNIT  OFFSET  COMMENT"; the files lie in a folder per extension.
    awk -v dir="$out" '/^[0-9]+:/ { for (i = 3; i < NF; i++) if ($i ~ /^(B|KB|MB|GB)$/) {
            ext = $2; sub(/.*\./, "", ext); print $(i + 1), dir "/" ext "/" $2; break } }' \
        "$out/audit.txt" >"$work/foremost.list"
    f_files=$(wc -l <"$work/foremost.list")
    f_bytes=$(find "$out" -type f ! -name audit.txt -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    f_score=$(score "$work/foremost.list")
    printf 'foremost, %s: %s s wall (user %s, sys %s), peak RSS %.1f MiB\n' \
        "$description" "$f_wall" "$f_user" "$f_sys" "$(echo "$f_rss / 1024" | bc -l)"
    echo "  $f_files files ($f_bytes bytes); $f_score"
    printf '  kessarin-cli pictures %.1fx faster by wall time\n' "$(echo "$f_wall / $p_wall" | bc -l)"
    rm -rf "$out"
}

# Our five signatures with the end markers of the formats that have one. foremost 1.5.7 does
# not match an end marker that starts with a zero byte, so a GIF runs on to the largest file
# whatever its marker; bitmaps and metafiles have none: foremost writes that many bytes.
cat >"$work/foremost.conf" <<CONF
jpg y $gap \xff\xd8\xff\xe0 \xff\xd9
jpg y $gap \xff\xd8\xff\xe1 \xff\xd9
gif y $gap GIF89a \x00\x3b
gif y $gap GIF87a \x00\x3b
png y $gap \x89PNG\x0d\x0a\x1a\x0a IEND\xae\x42\x60\x82
bmp y $gap BM??\x00\x00
wmf y $gap \xd7\xcd\xc6\x9a\x00\x00
CONF
run_foremost markers "our signatures with end markers, largest file = the image's spacing ($gap bytes)" \
    -c "$work/foremost.conf"
# Its own readers of these formats, with their own sizes (no placeable metafiles among them).
run_foremost builtin "its built-in JPEG, GIF, PNG and BMP readers" -t jpg,gif,png,bmp
