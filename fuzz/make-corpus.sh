#!/usr/bin/env bash
# Remakes the seed corpus in fuzz/corpus with the program's own writers (needs clang, as the fuzz
# build does).
#   fuzz/make-corpus.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DKEL_FUZZ=ON \
    -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_make_corpus >/dev/null
rm -rf fuzz/corpus/preset fuzz/corpus/kellist fuzz/corpus/workerframe
"$build/fuzz/fuzz_make_corpus" fuzz/corpus
