#!/usr/bin/env bash
# Builds Kessarin with its tests (installing what is missing) and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh build -DKESSARIN_WERROR=ON -DKESSARIN_BUILD_TESTS=ON -DKESSARIN_BUILD_UI=ON -DKESSARIN_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --no-tests=error --output-on-failure -j "$(nproc)"
