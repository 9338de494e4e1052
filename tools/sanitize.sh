#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite under them; any report fails its test.
#   tools/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSANITIZE=ON -DKEL_WERROR="${KEL_WERROR:-OFF}" -DKEL_KEEP_PLUGINS_MAPPED=ON
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Reports inside libraries that are not ours, each with its reason, are in the suppression file.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure
