#!/usr/bin/env bash
# Installs what is missing, builds (release preset) and runs every test.
# Extra arguments go to ctest, e.g. ./test.sh -R codec
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release "$@"
