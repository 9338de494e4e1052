#!/usr/bin/env bash
# Saves a screenshot of the window with a chunk plug-in's header current (needs a built tree).
#   tools/screenshot.sh [build-dir] [output.png] [plugin.so] [list.kel]
set -euo pipefail
build=${1:-build}
out=${2:-$build/screenshot.png}
cmake --build "$build" --target kel_screenshot kel_fakes >/dev/null
plugin=${3:-$build/tests/fakes/fake_chunk.so}
xvfb-run -a -s "-screen 0 1024x768x24" "$build/tools/kel_screenshot" "$plugin" "$out" ${4:+"$4"}
