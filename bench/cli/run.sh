#!/usr/bin/env bash
# The command line against catdoc and cp, in both modes: bench/cli/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli=$build/cli/kessarin-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() { # runs a command, prints its wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

echo "== command line: 100 MB document with 2,000 pictures, recover --pictures vs cp"
"$build/bench/cli/bench_make_document" "$work/big.doc" 100 2000
cat "$work/big.doc" >/dev/null
cp_time=$(seconds cp "$work/big.doc" "$work/copy.doc")
cli_time=$(seconds "$cli" recover "$work/big.doc" -o "$work/out.txt" --pictures --force --quiet)
rm -f "$work"/out_Image*
size=$(stat -c %s "$work/big.doc")
echo "document: $size bytes; cp: ${cp_time}s; kessarin-cli recover --pictures: ${cli_time}s; ratio $(ratio "$cli_time" "$cp_time") (target < 3)"
echo "peak memory of recover --pictures: $(peak_kib "$cli" recover "$work/big.doc" -o "$work/out.txt" --pictures --force --quiet) KiB"
rm -f "$work"/out_Image* "$work/copy.doc"

if command -v soffice >/dev/null && command -v catdoc >/dev/null; then
    echo "== command line vs catdoc: a real-world document of about 80 MB made by LibreOffice"
    python3 - "$work/long.txt" <<'PY'
import random, sys
random.seed(7)
words = "the of and to in a is that for it as was with be by on not he this are or his from at which but have an they you were her she there been one all we their has would when if so no will more what".split()
with open(sys.argv[1], "w") as out:
    size = 0
    while size < 78_000_000:
        line = " ".join(random.choice(words) for _ in range(random.randint(8, 30))).capitalize() + ".\n"
        out.write(line)
        size += len(line)
PY
    (cd "$work" && timeout 1800 soffice --headless --convert-to doc long.txt >/dev/null 2>&1) || true
    if [ -f "$work/long.doc" ]; then
        cat "$work/long.doc" >/dev/null
        echo "document: $(stat -c %s "$work/long.doc") bytes"
        cat_time=$(seconds catdoc "$work/long.doc")
        cli_time=$(seconds "$cli" recover "$work/long.doc" -o "$work/long.out" --force --quiet --raw)
        structure_time=$(seconds "$cli" recover "$work/long.doc" -o "$work/long.out" --force --quiet --structure)
        echo "catdoc: ${cat_time}s; kessarin-cli recover --raw: ${cli_time}s; kessarin takes $(ratio "$cli_time" "$cat_time") of catdoc's time (target < 1)"
        echo "kessarin-cli recover --structure: ${structure_time}s; $(ratio "$structure_time" "$cat_time") of catdoc's time (target < 1)"
        echo "peak memory of recover --raw: $(peak_kib "$cli" recover "$work/long.doc" -o "$work/long.out" --force --quiet --raw) KiB"
        echo "peak memory of recover --structure: $(peak_kib "$cli" recover "$work/long.doc" -o "$work/long.out" --force --quiet --structure) KiB"
    else
        echo "LibreOffice could not make the document; skipped"
    fi
else
    echo "== soffice or catdoc missing (scripts/setup.sh bench installs them); catdoc comparison skipped"
fi
