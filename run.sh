#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job: the dictionary
# emulator with a sample catalogue, and `sonabrix status` showing what it holds.
#   ./run.sh --gui   the desktop program Sonabrix_Cn instead, when a display is there
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release
exec scripts/demo build/release "$@"
