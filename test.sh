#!/usr/bin/env bash
# Sets up what the tests add, then runs every pass: the check that the C++ sources are
# formatted (scripts/format_check.sh); the normal build (build/, shared with ./run.sh) and all
# its tests; the unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/); and the tests labelled "tsan", where threads share the engine, under
# ThreadSanitizer (build-tsan/). A pass that fails does not stop the others: the end lists
# every failed pass, and the script then ends with 1.
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh --tests || exit 1
jobs=$(nproc)

format() { bash scripts/format_check.sh; }

normal() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVO_BUILD_TESTS=ON -DKARVO_BUILD_BENCH=ON &&
        cmake --build build -j "$jobs" &&
        (cd build && ctest --output-on-failure -j "$jobs")
}

asan() {
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKARVO_SANITIZE=ON -DKARVO_BUILD_BENCH=OFF &&
        cmake --build build-asan -j "$jobs" --target unit_tests &&
        (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -L unit)
}

# Optimised a little (ThreadSanitizer is slow without), with line tables for its reports.
tsan() {
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DKARVO_SANITIZE_THREAD=ON -DKARVO_BUILD_BENCH=OFF &&
        cmake --build build-tsan -j "$jobs" --target tsan_tests &&
        (cd build-tsan && ctest --output-on-failure -j "$jobs" -L tsan)
}

declare -A folders=([normal]=build [asan]=build-asan [tsan]=build-tsan)
failed=()
summary=()
for pass in format normal asan tsan; do
    echo "[test] pass: $pass"
    start=$SECONDS
    rm -f "${folders[$pass]:-none}/Testing/Temporary/LastTestsFailed.log"
    if "$pass"; then
        result=passed
    else
        result=FAILED
        failed+=("$pass")
    fi
    # The tests that failed in the pass, as ctest kept them.
    list=${folders[$pass]:-}/Testing/Temporary/LastTestsFailed.log
    if [[ $result == FAILED && -f $list ]]; then
        result+=": $(cut -d: -f2 "$list" | paste -sd' ')"
    fi
    summary+=("$(printf '%-7s %5d s  %s' "$pass" $((SECONDS - start)) "$result")")
done

echo "[test] passes:"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
    echo "[test] failed: ${failed[*]}"
    exit 1
fi
echo "[test] all passed"
