#!/usr/bin/env bash
# Sets up what the tests add, checks that the C++ sources are formatted (scripts/format_check.sh),
# builds and runs every test: the normal build (build/, shared with
# ./run.sh), the unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), and the tests labelled "tsan", where threads share the engine, under
# ThreadSanitizer (build-tsan/).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh --tests
bash scripts/format_check.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVO_BUILD_TESTS=ON -DKARVO_BUILD_BENCH=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKARVO_SANITIZE=ON -DKARVO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs" --target unit_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -L unit)
# Optimised a little (ThreadSanitizer is slow without), with line tables for its reports.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DKARVO_SANITIZE_THREAD=ON -DKARVO_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target tsan_tests
(cd build-tsan && ctest --output-on-failure -j "$jobs" -L tsan)
