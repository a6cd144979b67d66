#!/usr/bin/env bash
# The window's resident memory around one recognition, for one or more builds in turn:
#
#   bench/engine_bench/window_memory.sh PELLMOR [PELLMOR...]
#
# Each program starts as the windowed application in a private X session
# (tests/support/xsession.sh) with a home of its own. The dense A4 page next to this script
# is put on the clipboard and pasted into the result editor; the program's VmRSS is read
# from /proc once the window is up ("idle"), as soon as the recognition has reached the
# history ("done"), and once it has stopped falling for three seconds ("settled", at most a
# minute later). "peak" is VmHWM at that point. The programs run one after another, so that
# none measures another's memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
page="$here/a4_page.png"

if [ "${1:-}" != "--inside" ]; then
  [ $# -ge 1 ] || { echo "usage: $0 PELLMOR [PELLMOR...]" >&2; exit 2; }
  exec "$here/../../tests/support/xsession.sh" "$0" --inside "$@"
fi
shift

kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status" 2>/dev/null; }

measure() { # program
  local home pid id rss last since history
  home=$(mktemp -d)
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    "$1" >/dev/null 2>&1 &
  pid=$!
  id=""
  for _ in $(seq 1 1200); do
    id=$(xdotool search --onlyvisible --name '^Karvo$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.05
  done
  if [ -z "$id" ]; then
    echo "  $1: no window appeared" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  local idle
  idle=$(kb "$pid" VmRSS)

  xclip -selection clipboard -t image/png -i "$page" 2>/dev/null
  # The result editor fills the middle of the window; the paste goes there.
  xdotool windowactivate --sync "$id" mousemove --window "$id" 370 250 click 1 key --clearmodifiers ctrl+v
  history="$home/data/Karvo/history/history.json"
  for _ in $(seq 1 1200); do
    [ -s "$history" ] && break
    sleep 0.05
  done
  if [ ! -s "$history" ]; then
    echo "  $1: the recognition did not reach the history" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  local done
  done=$(kb "$pid" VmRSS)

  last=$done
  since=0
  for _ in $(seq 1 600); do
    sleep 0.1
    rss=$(kb "$pid" VmRSS)
    if [ "$rss" -lt "$last" ]; then
      last=$rss
      since=0
    else
      since=$((since + 1))
      [ "$since" -ge 30 ] && break
    fi
  done
  printf '  %s\n    idle %.0f MB, done %.0f MB, settled %.0f MB, peak %.0f MB\n' "$1" \
    "$(echo "$idle / 1024" | bc -l)" "$(echo "$done / 1024" | bc -l)" \
    "$(echo "$last / 1024" | bc -l)" "$(echo "$(kb "$pid" VmHWM) / 1024" | bc -l)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
}

echo "The window's resident memory around the recognition of $(basename "$page") (pasted):"
for program in "$@"; do
  measure "$program"
done
