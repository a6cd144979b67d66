#!/usr/bin/env bash
# Builds the request/multipart fuzz target with clang 14 and runs it for a bounded time.
# Usage: run_fuzz.sh <source dir> <work dir> [seconds]
set -euo pipefail
src=$1
work=$2
seconds=${3:-20}
mkdir -p "$work/corpus"
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "clang++-14 missing: run scripts/setup.sh" >&2
  exit 1
fi
qt_flags=$(pkg-config --cflags --libs Qt5Core)
clang++-14 -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" -o "$work/fuzz_request" \
  "$src/tests/http/fuzz/FuzzRequest.cpp" "$src/http/HttpRequest.cpp" "$src/http/MultipartParser.cpp" "$src/platform/FileNames.cpp" \
  "$src/http/RequestOptions.cpp" "$src/layout/LayoutStrategies.cpp" "$src/documents/ResultJson.cpp" $qt_flags
# A few well-formed starting points so the run gets past the header quickly.
printf 'POST /ocr?mode=coords HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 69\r\n\r\n--B\r\nContent-Disposition: form-data; filename="a.png"\r\n\r\nxyz\r\n--B--\r\n' > "$work/corpus/seed1"
printf 'GET /history HTTP/1.1\nHost: 127.0.0.1:1616\n\n' > "$work/corpus/seed2"
printf 'POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc' > "$work/corpus/seed3"
cd "$work"
ASAN_OPTIONS=detect_leaks=1 ./fuzz_request -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus
