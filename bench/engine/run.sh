#!/usr/bin/env bash
# Engine runs on 200 MB WordDocument streams (8-bit and UTF-16): bench/engine/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== recovery engine: whole runs, each in a fresh process (best of 3, file in the page cache)"
"$build/bench/engine/bench_engine" make "$work" 200
"$build/bench/engine/bench_engine" measure "$work" 200
