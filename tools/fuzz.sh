#!/usr/bin/env bash
# Builds the fuzz harnesses of the preset file reader, the list file parser and the feature
# analyser with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in build-fuzz and
# runs each for SECONDS on a copy of its seed corpus in fuzz/corpus, which stays untouched. Fails when a harness finds a crash, a leak,
# a hang or a broken check; the input that shows it is kept in build-fuzz/findings.
#   tools/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DKEL_FUZZ=ON \
    -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF -DKEL_WERROR="${KEL_WERROR:-OFF}"
cmake --build "$build" -j"$(nproc)" --target fuzz_preset fuzz_kellist fuzz_features

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$PWD/$build/findings
failed=()
# The samples need no dictionary.
declare -A dicts=([preset]=fuzz/preset.dict [kellist]=fuzz/kellist.dict)
for reader in preset kellist features; do
    mkdir -p "$work/$reader/corpus" "$work/$reader/artifacts"
    cp fuzz/corpus/"$reader"/* "$work/$reader/corpus/"
    echo "== fuzz_$reader for ${seconds}s"
    if "$build/fuzz/fuzz_$reader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        ${dicts[$reader]:+-dict=${dicts[$reader]}} -print_final_stats=1 \
        -artifact_prefix="$work/$reader/artifacts/" \
        "$work/$reader/corpus" >"$work/$reader/log" 2>&1; then
        grep -E '^#[0-9]+.*DONE' "$work/$reader/log" || tail -n 3 "$work/$reader/log"
    else
        tail -n 80 "$work/$reader/log"
        mkdir -p "$findings/$reader"
        cp "$work/$reader/artifacts"/* "$findings/$reader/" 2>/dev/null || true
        echo "fuzz_$reader failed; the input is in $findings/$reader"
        failed+=("$reader")
    fi
done
[ ${#failed[@]} -eq 0 ]
