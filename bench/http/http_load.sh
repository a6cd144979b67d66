#!/usr/bin/env bash
# Load on "/ocr-raw" with a small image: wrk with 16 connections for the given time against
# the service mode with the real engine. One page is recognised at a time; the requests that
# arrive meanwhile wait their turn (16 at most at once, past that 503, which wrk counts as
# non-2xx).
# Usage: http_load.sh <build dir> [seconds]
set -euo pipefail
build=$1
seconds=${2:-30}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/http/karvo_http_bench" 5 "$work/small.png" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/http/karvo_http_testserver" --port 0 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  port=$(sed -n 's/^\[http\] started: http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.2
done
cat >"$work/post.lua" <<'LUA'
local f = io.open(os.getenv('KARVO_BODY'), 'rb')
wrk.method = 'POST'
wrk.body = f:read('*a')
f:close()
wrk.headers['Content-Type'] = 'application/octet-stream'
LUA
echo "RSS before: $(grep VmRSS /proc/$server/status)"
KARVO_BODY="$work/small.png" wrk -t2 -c16 -d"${seconds}s" --timeout 30s --latency -s "$work/post.lua" "http://127.0.0.1:$port/ocr-raw"
echo "RSS after:  $(grep VmRSS /proc/$server/status)"
