#!/usr/bin/env bash
# Builds Kessarin (installing what is missing) and starts the wizard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh build -DKESSARIN_BUILD_UI=ON -DKESSARIN_BUILD_TESTS=OFF -DKESSARIN_BUILD_BENCH=OFF
exec build/app/kessarin "$@"
