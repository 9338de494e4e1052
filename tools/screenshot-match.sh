#!/usr/bin/env bash
# Saves a screenshot of the match window once a search of BUDGET renders has ended (needs a built
# tree with the tests).
#   tools/screenshot-match.sh [build-dir] [output.png] [plugin.so] [target] [budget] [follow]
set -euo pipefail
build=${1:-build}
out=${2:-$build/match.png}
cmake --build "$build" --target kel_matchshot kel-worker kel_fakes >/dev/null
plugin=${3:-/usr/lib/vst/Nekobi-vst.so}
target=${4:-/usr/share/sonic-pi/samples/ambi_piano.flac}
KEL_WORKER=${KEL_WORKER:-$build/kel-worker} xvfb-run -a -s "-screen 0 1280x900x24" \
    "$build/tools/kel_matchshot" "$plugin" "$target" "$out" "${5:-500}" ${6:+"$6"}
