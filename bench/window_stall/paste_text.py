#!/usr/bin/env python3
"""Text pasted with Ctrl+V into the result editor, in the window of two builds side by side: the
longest time the window's GUI thread could not run its event loop from the paste on, and how
long the window took to end after SIGTERM (sent once the stall log has been quiet for 2 s, or
20 s after the paste). A window whose loop never takes SIGTERM up is ended by the signal itself
a second later, and its stall, never finished, is not in the log: that is said.

Runs itself inside a private X session (tests/support/xsession.sh), the window preloaded with
the stall log of bench/window_latency (a 5 ms timer on the GUI thread). The text goes onto the
clipboard with xclip. Kinds: 2 MB of 1 KB lines, 64 KB of them, 16 KB and 64 KB as one line of
words, 60,000 characters without a place to break, 1.9 MB of them.

Usage: bench/window_stall/paste_text.py OLD_PELLMOR NEW_PELLMOR [--build DIR]
  --build DIR  where the stall log was built (default: build/ of this work tree)
The machine may be shared: figures move with its load.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "bench", "cli"))
from scan_bomb import launch_window, longest_stall  # noqa: E402  (the same window and stall log)

KINDS = [
    ("2 MB of 1 KB lines", ("a" * 1023 + "\n") * 2047),
    ("64 KB of 1 KB lines", ("a" * 1023 + "\n") * 64),
    ("16 KB, one line of words", "abcdefg " * 2048),
    ("64 KB, one line of words", "abcdefg " * 8192),
    ("60,000 characters unbroken", "q" * 60000),
    ("1.9 MB, one line unbroken", "x" * 1900000),
]


def paste_case(pellmor, text, stall_lib, work):
    p, log, _, (x, y) = launch_window(pellmor, work, stall_lib)
    try:
        source = os.path.join(work, "text.txt")
        with open(source, "w") as f:
            f.write(text)
        subprocess.run(["xclip", "-selection", "clipboard", "-i", source], check=True)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        time.sleep(0.5)
        paste_ns = time.monotonic_ns()
        subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
        pasted = time.monotonic()
        logged = -1
        while time.monotonic() - pasted < 20:
            time.sleep(2.0)
            size = os.path.getsize(log) if os.path.exists(log) else 0
            if size == logged and time.monotonic() - pasted > 3:
                break
            logged = size
        term = time.monotonic()
        p.send_signal(signal.SIGTERM)
        while time.monotonic() - term < 60 and p.poll() is None:
            time.sleep(0.01)
        ended = p.poll() is not None
        return "longest logged stall %.2f s; SIGTERM ended it %s%s" % (
            longest_stall(log, paste_ns), "%.2f s" % (time.monotonic() - term) if ended else "> 60 s (killed)",
            " (by the signal: the loop never took it up)" if ended and p.returncode < 0 else "")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--inside-x", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inside_x:
        sys.exit(subprocess.run([os.path.join(REPO, "tests", "support", "xsession.sh"), sys.executable,
                                 os.path.abspath(__file__), args.old, args.new, "--build", args.build,
                                 "--inside-x"]).returncode)
    stall_lib = os.path.join(os.path.abspath(args.build), "bench", "window_latency", "libwindow_stall_log.so")
    work = tempfile.mkdtemp()
    try:
        for kind, text in KINDS:
            for label, pellmor in (("old", args.old), ("new", args.new)):
                print("%-30s %-4s %s" % (kind, label, paste_case(os.path.abspath(pellmor), text, stall_lib, work)),
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
