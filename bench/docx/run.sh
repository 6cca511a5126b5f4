#!/usr/bin/env bash
# The repaired documents of a corpus, checked and measured:
#   bench/docx/run.sh BUILD_DIR [CORPUS_DIR [WORK_DIR]]   (WORK_DIR keeps the files, and the figures
#   of each document are shown)
# With REFERENCE=DIR the formatting is measured against LibreOffice's reading of DIR/NAME.doc for
# a document named NAME.damaged-KIND.doc (the damaged copies bench/docx/damage.py makes).
# For every .doc: recover --docx, then every part of the .docx parsed as XML (expat), the .docx
# opened by LibreOffice (converted to HTML), its words against the words of recover --structure,
# and its formatting against LibreOffice's own reading of the original (both converted to HTML
# by LibreOffice, words aligned, bold/italic/underline compared).
# The words of a .docx are those of every part, compared with the structure reading's as a bag:
# the main text as LibreOffice's text export gives it (which shows list numbers as text, but
# leaves out headers, footers, notes and comments), and the text of the header, footer, note
# and comment parts read from the package (LibreOffice's exports show only some of them: the
# HTML export the first page's header and footer, not the others). The text export is made of a
# copy without the notes' reference marks: LibreOffice prints a number for each, where the
# structure reading's text, like Word's own text, has none.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
corpus=${2:-$(cd "$(dirname "$0")/../.." && pwd)/../shared/corpus/real}
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }
cli="$build/cli/kessarin-cli"
if [ -n "${3:-}" ]; then
    work=$3
    details=--details
else
    work=$(mktemp -d)
    details=
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/docx" "$work/unmarked" "$work/text" "$work/docx-txt" "$work/docx-html" "$work/ref-html" "$work/orig"
profile="-env:UserInstallation=file://$work/lo"

count=0
for doc in "$corpus"/*.doc; do
    name=$(basename "$doc" .doc)
    reference="${REFERENCE:-$corpus}/${name%%.damaged-*}.doc"
    [ -f "$work/orig/${name%%.damaged-*}.doc" ] || cp "$reference" "$work/orig/${name%%.damaged-*}.doc"
    "$cli" recover "$doc" --structure --codepage UTF-8 -o "$work/text/$name.txt" --quiet || true
    "$cli" recover "$doc" --docx --codepage UTF-8 -o "$work/docx/$name.docx" --quiet || true
    count=$((count + 1))
done
echo "== $count documents of $corpus"

# Converts FILES into OUTDIR as FILTER (extension EXT) in as few LibreOffice runs as it can: a file
# that stops a run (LibreOffice crashes or hangs on it) is set aside, and the rest converted again.
convert() {
    local filter=$1 ext=$2 outdir=$3
    shift 3
    local left=("$@")
    while [ ${#left[@]} -gt 0 ]; do
        timeout 600 soffice --headless "$profile" --convert-to "$filter" --outdir "$outdir" "${left[@]}" >/dev/null 2>&1 || true
        local missing=()
        for file in "${left[@]}"; do
            local base=${file##*/}
            [ -e "$outdir/${base%.*}.$ext" ] || missing+=("$file")
        done
        # No progress: the first one left is the one LibreOffice cannot convert.
        if [ ${#missing[@]} -gt 0 ] && [ ${#missing[@]} -eq ${#left[@]} ]; then
            echo "LibreOffice does not convert ${missing[0]}" >&2
            missing=("${missing[@]:1}")
        fi
        left=("${missing[@]}")
    done
}

python3 "$(dirname "$0")/unmark.py" "$work/docx" "$work/unmarked"
start=$(date +%s.%N)
convert "txt:Text (encoded):UTF8" txt "$work/docx-txt" "$work"/unmarked/*.docx
convert html html "$work/docx-html" "$work"/docx/*.docx
convert html html "$work/ref-html" "$work"/orig/*.doc
end=$(date +%s.%N)
echo "LibreOffice conversions: $(echo "$end - $start" | bc) s"

python3 "$(dirname "$0")/measure.py" "$work" $details
