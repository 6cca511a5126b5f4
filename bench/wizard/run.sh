#!/usr/bin/env bash
# Closes the wizard during the analysis of a 300 MB document, at several points of it, and
# reports how long the window takes to go. Usage: bench/wizard/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
[ -x "$build/bench/wizard/bench_close" ] || { echo "bench_close not built (the windows are off)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/cli/bench_make_document" "$work/big.doc" 300 0
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/wizard/bench_close" "$work/big.doc"
for round in 1 2 3; do
    "$build/bench/wizard/bench_close" "$work/big.doc" 0 50 100 150
done
