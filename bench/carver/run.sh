#!/bin/sh
# Carver benchmark: the in-memory pass, then a whole carve of a 1 GiB file of pictures and filler
# against foremost set up for the same five headers. Usage: run.sh <build folder> [MiB] [pictures]
set -eu
BUILD=${1:?usage: run.sh <build folder> [MiB] [pictures]}
MIB=${2:-1024}
COUNT=${3:-2000}
BENCH=$BUILD/bench/carver/carver_bench
[ -x "$BENCH" ] || { echo "carver_bench not built in $BUILD"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/carver-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/pictures" "$WORK/tmp"

echo "== in-memory pass"
TMPDIR=$WORK/tmp "$BENCH" scan 512

echo "== whole carve of a ${MIB} MiB file with about $COUNT pictures"
if command -v convert >/dev/null 2>&1; then
    # Real pictures of four kinds at a few sizes; bitmaps stay under 64 KiB, as larger ones
    # carry a file size the bitmap signature does not accept.
    for size in 96 160 240 320 480 640; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$WORK/pictures/p$size.jpg"
        convert -seed "$size" -size "${size}x$((size * 3 / 4))" plasma:fractal -depth 8 "$WORK/pictures/p$size.png"
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "$WORK/pictures/p$size.gif"
    done
    for size in 48 80 120 140; do
        convert -seed "$size" -size "${size}x${size}" plasma:fractal "BMP3:$WORK/pictures/p$size.bmp"
    done
else
    echo "convert (ImageMagick) missing: synthetic metafiles only"
fi
"$BENCH" make "$WORK/data.bin" "$WORK/pictures" "$MIB" "$COUNT"
SIZE=$(stat -c %s "$WORK/data.bin")
# The picture folder's average gap, so foremost writes about as much as the carver.
GAP=$((SIZE / COUNT))

# Each tool runs as a child under time(1): wall and CPU seconds and the child's peak RSS.
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "/usr/bin/time missing (apt-get install time)"; exit 1; }
TMPDIR=$WORK/tmp "$TIME" -f "child %e %U %S %M" -o "$WORK/carve.time" "$BENCH" carve "$WORK/data.bin" |
    tee "$WORK/carve.txt"
read -r _ CARVE_WALL CARVE_USER CARVE_SYS CARVE_RSS <"$WORK/carve.time"
CARVE_PICTURES=$(awk '/^carve_pictures/ {print $2}' "$WORK/carve.txt")
echo "$CARVE_WALL $CARVE_USER $CARVE_SYS $CARVE_RSS $SIZE" | awk '{
    printf "carver: %.2f s wall, %.2f s CPU (user %.2f, sys %.2f)\n", $1, $2 + $3, $2, $3
    printf "carver memory: peak RSS %.1f MiB - file %.1f MiB = extra %.1f MiB (target <= 64 MiB)\n",
        $4 / 1024, $5 / 1048576, $4 / 1024 - $5 / 1048576 }'

if command -v foremost >/dev/null 2>&1; then
    cat >"$WORK/foremost.conf" <<EOF
jpg y $GAP \xff\xd8\xff\xe0
jpg y $GAP \xff\xd8\xff\xe1
bmp y $GAP BM??\x00\x00
gif y $GAP GIF89a
gif y $GAP GIF87a
png y $GAP \x89PNG\x0d\x0a\x1a\x0a
wmf y $GAP \xd7\xcd\xc6\x9a\x00\x00
EOF
    "$TIME" -f "child %e %U %S %M" -o "$WORK/foremost.time" \
        foremost -Q -c "$WORK/foremost.conf" -i "$WORK/data.bin" -o "$WORK/foremost" >/dev/null 2>&1 || true
    tail -n 1 "$WORK/foremost.time" >"$WORK/foremost.last"
    read -r _ FM_WALL FM_USER FM_SYS FM_RSS <"$WORK/foremost.last"
    FOREMOST_FILES=$(find "$WORK/foremost" -type f ! -name audit.txt | wc -l)
    FOREMOST_MIB=$(du -sm "$WORK/foremost" | awk '{print $1}')
    echo "$FM_WALL $FM_USER $FM_SYS $FOREMOST_FILES $FOREMOST_MIB $GAP" | awk '{
        printf "foremost: %d files (%d MiB, at most %d bytes each), %.2f s wall, %.2f s CPU (user %.2f, sys %.2f)\n",
            $4, $5, $6, $1, $2 + $3, $2, $3 }'
    echo "$CARVE_WALL $CARVE_USER $CARVE_SYS $FM_WALL $FM_USER $FM_SYS $CARVE_PICTURES $FOREMOST_FILES" | awk '{
        printf "ratio: carver faster than foremost %.1fx by wall time, %.1fx by CPU time (target 5x); pictures %d vs %d\n",
            $4 / $1, ($5 + $6) / ($2 + $3), $7, $8 }'
else
    echo "foremost missing (apt-get install foremost): no comparison"
fi
