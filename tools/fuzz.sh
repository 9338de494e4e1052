#!/usr/bin/env bash
# Builds the fuzz harnesses of every reader of outside input (the window's preset reader, the preset
# reader of kel and the worker, the list file parser, the worker's frame decoder, the feature
# analyser of renders) with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for SECONDS on a copy of its seed corpus in fuzz/corpus, which stays
# untouched. Fails when a harness finds a crash, a leak, a hang, memory beyond 2 GB or a broken
# check; the input that shows it is kept in build-fuzz/findings. Prints the edges (cov) and
# features (ft) each harness reached.
#   tools/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DKEL_FUZZ=ON \
    -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF -DKEL_WERROR="${KEL_WERROR:-OFF}"
# Harness, seed corpus and dictionary, and the largest input it is given: a list file needs room
# for thousands of entries (a table claimed in 45 bytes must not cost megabytes).
harnesses=(
    "preset preset preset 65536"
    "presetcontent preset preset 65536"
    "kellist kellist kellist 262144"
    "workerframe workerframe workerframe 65536"
    "features features features 65536"
)
targets=()
for entry in "${harnesses[@]}"; do
    read -r name _ <<<"$entry"
    targets+=("fuzz_$name")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$PWD/$build/findings
failed=()
for entry in "${harnesses[@]}"; do
    read -r reader corpus dict maxlen <<<"$entry"
    mkdir -p "$work/$reader/corpus" "$work/$reader/artifacts"
    cp fuzz/corpus/"$corpus"/* "$work/$reader/corpus/"
    echo "== fuzz_$reader for ${seconds}s"
    if "$build/fuzz/fuzz_$reader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$maxlen" -dict=fuzz/"$dict".dict -print_final_stats=1 \
        -artifact_prefix="$work/$reader/artifacts/" "$work/$reader/corpus" >"$work/$reader/log" 2>&1; then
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
