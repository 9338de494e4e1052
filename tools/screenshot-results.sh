#!/usr/bin/env bash
# Saves a screenshot of the results window and its sound map after COUNT listened programs of a
# plug-in (needs a built tree with the tests).
#   tools/screenshot-results.sh [build-dir] [output.png] [plugin.so] [count]
set -euo pipefail
build=${1:-build}
out=${2:-$build/results.png}
cmake --build "$build" --target kel_resultsshot kel-worker kel_fakes >/dev/null
plugin=${3:-$build/tests/fakes/fake_synth.so}
KEL_WORKER=${KEL_WORKER:-$build/kel-worker} xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/tools/kel_resultsshot" "$plugin" "$out" "${4:-20}"
