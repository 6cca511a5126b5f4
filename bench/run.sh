#!/usr/bin/env bash
# Builds the benchmarks and runs them all: bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DKESSARIN_BUILD_UI=ON -DKESSARIN_BUILD_TESTS=OFF
for area in reader engine copier carver cli wizard rescue pictures; do
    if [ -x "bench/$area/run.sh" ]; then
        echo
        echo "#### $area"
        "bench/$area/run.sh" build-bench
    fi
done
