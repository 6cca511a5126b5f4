#!/usr/bin/env bash
# The repaired documents of a corpus, checked and measured:
#   bench/docx/run.sh BUILD_DIR [CORPUS_DIR [WORK_DIR]]   (WORK_DIR keeps the files, and the figures
#   of each document are shown)
# With REFERENCE=DIR the formatting is measured against LibreOffice's reading of DIR/NAME.doc for
# a document named NAME.damaged-KIND.doc (the damaged copies bench/docx/damage.py makes).
# For every .doc: recover --docx, then every part of the .docx parsed as XML (expat), the .docx
# opened by LibreOffice and converted back to text, its words against the words of
# recover --structure, and its formatting against LibreOffice's own reading of the original
# (both converted to HTML by LibreOffice, words aligned, bold/italic/underline compared).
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
mkdir -p "$work/docx" "$work/text" "$work/docx-txt" "$work/docx-html" "$work/ref-html" "$work/orig"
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

start=$(date +%s.%N)
soffice --headless "$profile" --convert-to "txt:Text (encoded):UTF8" --outdir "$work/docx-txt" "$work"/docx/*.docx >/dev/null 2>&1 || true
soffice --headless "$profile" --convert-to html --outdir "$work/docx-html" "$work"/docx/*.docx >/dev/null 2>&1 || true
soffice --headless "$profile" --convert-to html --outdir "$work/ref-html" "$work"/orig/*.doc >/dev/null 2>&1 || true
end=$(date +%s.%N)
echo "LibreOffice conversions: $(echo "$end - $start" | bc) s"

python3 "$(dirname "$0")/measure.py" "$work" $details
