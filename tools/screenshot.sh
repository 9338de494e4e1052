#!/usr/bin/env bash
# Saves a screenshot of the window with a chunk plug-in's header current (needs a built tree).
#   tools/screenshot.sh [build-dir] [output.png]
set -euo pipefail
build=${1:-build}
out=${2:-$build/screenshot.png}
cmake --build "$build" --target kel_screenshot kel_fakes >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tools/kel_screenshot" "$build/tests/fakes/fake_chunk.so" "$out"
