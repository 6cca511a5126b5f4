#!/usr/bin/env bash
# ReadCompoundStream on a 200 MB WordDocument stream against a plain read: bench/reader/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== compound-file reader: 200 MB WordDocument stream (best of 5, file in the page cache)"
"$build/bench/reader/bench_reader" "$work" 200
