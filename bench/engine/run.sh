#!/usr/bin/env bash
# Engine runs on WordDocument streams of 200 MB (or MEGABYTES), 8-bit and UTF-16:
#   bench/engine/run.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== recovery engine: whole runs, each in a fresh process (best of 3, file in the page cache)"
"$build/bench/engine/bench_engine" make "$work" "$megabytes"
"$build/bench/engine/bench_engine" measure "$work" "$megabytes"
