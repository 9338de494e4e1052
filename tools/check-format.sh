#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what the root .clang-format gives.
#   tools/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
