#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb, 1280x800x24) with the openbox window manager,
# so tests that need real windows and real input can run side by side and in CI.
# Usage: xsession.sh COMMAND [ARGS...]   (DISPLAY is set for the command)
set -u
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -ac 3>"$fdfile" 2>/dev/null &
xvfb=$!
# Waits until Xvfb has named its display (or has died); the bound only ends a wait for what
# is not coming.
for _ in $(seq 1 2400); do
  [ -s "$fdfile" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
num=$(head -n1 "$fdfile"); rm -f "$fdfile"
if [ -z "$num" ]; then echo "xsession: Xvfb did not start" >&2; kill "$xvfb" 2>/dev/null; exit 1; fi
export DISPLAY=":$num"
unset QT_QPA_PLATFORM
wmlog=$(mktemp)
openbox --sm-disable >"$wmlog" 2>&1 &
wm=$!
# Waits until the window manager has taken the screen over (or has died).
for _ in $(seq 1 2400); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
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
