#!/usr/bin/env bash
# Sets up what building and running need, builds Pellmor and runs it with the given arguments.
# It shares build/ with ./test.sh (same build type), so neither rebuilds the other's work.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh >&2
if [ ! -f build/CMakeCache.txt ]; then
  # Tests and benchmarks stay off until ./test.sh has installed what they need.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVO_BUILD_TESTS=OFF -DKARVO_BUILD_BENCH=OFF >&2
fi
cmake --build build --target Pellmor >&2
exec build/Pellmor "$@"
