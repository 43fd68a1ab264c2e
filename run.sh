#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bin
if [ -x "$bin/sonabrix" ] && [ -x "$bin/sonabrix-devsim" ]; then
    exec scripts/demo "$bin"
fi
cat <<'TXT'
Built. The main job is not runnable yet: once the command line (sonabrix) and the dictionary
emulator (sonabrix-devsim) are built, this starts the emulator with a sample catalogue and
shows what the dictionary holds with `sonabrix status`.
TXT
