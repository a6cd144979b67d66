#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb, 1280x800x24) with the openbox window manager,
# so tests that need real windows and real input can run side by side and in CI.
# Usage: xsession.sh COMMAND [ARGS...]   (DISPLAY is set for the command)
#   XSESSION_SCREEN=WxHxD    another screen size and depth
#   XSESSION_XFT_DPI=N       the font resolution desktops publish as the X resource Xft.dpi
#                            (what Qt reads for its fonts and, when asked to, for its scaling)
set -u
unset QT_QPA_PLATFORM
screen=${XSESSION_SCREEN:-1280x800x24}

# Waits (polling every 50 ms, at most 120 s) until the command succeeds; gives up at once when
# the process given first has died.
wait_for() {
  local pid=$1
  shift
  for _ in $(seq 1 2400); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# On a busy machine the window manager has been seen to fail to reach the display its server
# had just announced; such a session is started afresh. The manager is ready once it has set
# the work area (it sets its check window earlier, in the middle of its start-up).
wmlog=$(mktemp)
started=0
for _ in 1 2 3 4 5; do
  fdfile=$(mktemp)
  # -r: no key repeat. xdotool holds each key it types for a moment; on a busy machine that
  # moment can outlast the repeat delay, and the server would type the key twice. A test of
  # repeat turns it on for itself.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -ac -r 3>"$fdfile" 2>/dev/null &
  xvfb=$!
  wait_for "$xvfb" test -s "$fdfile"
  num=$(head -n1 "$fdfile")
  rm -f "$fdfile"
  if [ -z "$num" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    continue
  fi
  export DISPLAY=":$num"
  if ! wait_for "$xvfb" sh -c 'xprop -root >/dev/null 2>&1'; then
    echo "xsession: display $DISPLAY does not answer; starting afresh" >&2
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    continue
  fi
  openbox --sm-disable >"$wmlog" 2>&1 &
  wm=$!
  if wait_for "$wm" sh -c 'xprop -root _NET_WORKAREA 2>/dev/null | grep -q =' ; then
    started=1
    break
  fi
  echo "xsession: the window manager did not take display $DISPLAY over; starting afresh:" >&2
  cat "$wmlog" >&2
  kill "$wm" "$xvfb" 2>/dev/null
  wait "$wm" "$xvfb" 2>/dev/null
done
if [ "$started" != 1 ]; then
  echo "xsession: no X session with a window manager could be started" >&2
  rm -f "$wmlog"
  exit 1
fi

# Set once a client stays connected: the server forgets its root properties whenever the
# last client leaves.
if [ -n "${XSESSION_XFT_DPI:-}" ]; then
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s' "$XSESSION_XFT_DPI")"
fi

"$@"
rc=$?
# Without a window manager no window is activated: say so, or the failures read as the tests'.
if ! kill -0 "$wm" 2>/dev/null; then
  echo "xsession: the window manager (openbox) was not running at the end:" >&2
  cat "$wmlog" >&2
fi
rm -f "$wmlog"
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit $rc
