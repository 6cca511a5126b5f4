#!/bin/sh
# kessarin-cli documents against PhotoRec followed by the structure reader, on quick-formatted
# FAT32 sticks made by ../shared/tools/make-disk.sh, scored by ../shared/quality/score_disk.py.
# Usage: run.sh BUILD_FOLDER [measure|tune|all]
# The corpus is split by a digest of each document's name: `tune` is the half to look at while
# changing the code, `measure` (the default) the half the figures are reported on.
# Layouts: 1 KiB clusters (96 MiB) and 4 KiB clusters (288 MiB), random filler and filler
# made of pieces of other files; each also with 0.5% of its sectors zeroed.
# The truth texts come from the quality harness (run_peers.py or make_truth.py, in
# /tmp/quality-truth unless TRUTH_ROOT says).
# Times are given as elapsed and as CPU time: on a machine shared with other work the elapsed
# time mostly measures the wait for a processor and for the disk, the CPU time what each tool did.
set -eu
build=${1:?usage: run.sh BUILD_FOLDER [measure|tune|all]}
half=${2:-measure}
here=$(cd "$(dirname "$0")" && pwd)
shared=$(cd "$here/../../../shared" 2>/dev/null && pwd || true)
[ -n "$shared" ] || shared=/work/shared
cli=$(cd "$build" && pwd)/cli/kessarin-cli
truth=${TRUTH_ROOT:-/tmp/quality-truth}
[ -x "$cli" ] || { echo "missing $cli (build the kessarin-cli target)"; exit 1; }
[ -d "$truth/real" ] || { echo "no truth texts in $truth (run $shared/quality/make_truth.py)"; exit 1; }
for tool in mkfs.vfat mcopy fls photorec /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool (dosfstools, mtools, sleuthkit, testdisk, time)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/documents-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/docs" "$work/others"
# The program measured stays the same however long the run, whatever is built meanwhile.
cp "$cli" "$work/kessarin-cli"
cli="$work/kessarin-cli"
for doc in "$shared"/corpus/real/*.doc; do
    digit=$(printf '%s' "$(basename "$doc")" | md5sum | cut -c1)
    case "$half:$digit" in
        all:*|tune:[89a-f]|measure:[0-7]) ln -s "$doc" "$work/docs/" ;;
        *) ln -s "$doc" "$work/others/" ;;
    esac
done
echo "documents: $(ls "$work/docs" | wc -l) ($half half)"

# PhotoRec's .doc files, each read by the structure reader: the best free pipeline.
photorec_texts() { # IMAGE OUT
    rm -rf "$2" "$2.carved"
    mkdir -p "$2.carved"
    (cd "$2.carved" && /usr/bin/time -f "  photorec: %e s, CPU %U s user + %S s system, %M KiB" photorec /log /d "$2.carved/r" /cmd "$1" \
        partition_none,fileopt,everything,disable,doc,enable,search >/dev/null 2>"$2.time") || true
    tail -1 "$2.time"
    mkdir -p "$2"
    find "$2.carved" -type f -name '*.doc' | while read -r carved; do
        "$cli" recover --structure --quiet --codepage UTF-8 --force "$carved" -o "$2/$(basename "$carved").txt" \
            >/dev/null 2>&1 || true
    done
}

layout() { # NAME CLUSTER_SECTORS SIZE_MIB FILLER_FROM
    name=$1
    echo "== $name"
    CLUSTER_SECTORS=$2 SIZE_MIB=$3 FILLER_FROM=$4 SEED=${SEED:-2026} \
        bash "$shared/tools/make-disk.sh" "$work/docs" "$work/$name" | sed 's/^/  /'
    for image in formatted formatted-bad; do
        out="$work/$name/$image"
        /usr/bin/time -f "  documents: %e s, CPU %U s user + %S s system, %M KiB" "$cli" documents "$work/$name/$image.img" "$out.found" \
            --quiet --codepage UTF-8 2>"$out.time" || true
        tail -1 "$out.time"
        (cd "$out.found" && for d in *.doc; do [ -f "$d" ] && sha1sum < "$d" | cut -d' ' -f1; done) | sort -u > "$out.shas"
        awk -F'\t' '$3 == 1 {print $2}' "$work/$name/truth.tsv" | sort -u > "$out.one"
        awk -F'\t' '$3 > 1 {print $2}' "$work/$name/truth.tsv" | sort -u > "$out.fragmented"
        echo "  $image: $(ls "$out.found"/*.doc 2>/dev/null | wc -l) rebuilt .doc; byte-identical:" \
            "$(comm -12 "$out.shas" "$out.one" | wc -l) of $(wc -l < "$out.one") stored in one run," \
            "$(comm -12 "$out.shas" "$out.fragmented" | wc -l) of $(wc -l < "$out.fragmented") fragmented"
        python3 "$shared/quality/score_disk.py" "$work/$name/truth.tsv" "$out.found" --ext .txt \
            --truth-root "$truth" --label "  kessarin $image" | sed 's/^/  /'
        photorec_texts "$work/$name/$image.img" "$out.photorec"
        python3 "$shared/quality/score_disk.py" "$work/$name/truth.tsv" "$out.photorec" \
            --truth-root "$truth" --label "  photorec+structure $image" | sed 's/^/  /'
    done
    rm -f "$work/$name"/*.img
}

layout "1k-random" 2 96 ""
layout "4k-random" 8 288 ""
layout "1k-files" 2 96 "$work/others"
layout "4k-files" 8 288 "$work/others"

# Memory whatever the size: a 4 GiB sparse image holding one document near its end.
sparse="$work/sparse.img"
truncate -s 4G "$sparse"
first=$(ls "$work/docs"/*.doc | head -1)
dd if="$first" of="$sparse" bs=512 seek=$((8 * 1024 * 1024 - 4096)) conv=notrunc status=none
/usr/bin/time -f "  4 GiB sparse image: %e s, CPU %U s user + %S s system, %M KiB" "$cli" documents "$sparse" "$work/sparse.found" --quiet 2>&1 | tail -1
