#!/usr/bin/env python3
"""A result added to a history near its 64 MB limit, in the window of two builds side by side:
the longest time the window's GUI thread could not run its event loop (could not repaint or
take input) from the paste of a picture until the history file is replaced, and the longest
wait of GET / on the service the window runs meanwhile.

Each launch starts the windowed program in a private X session (tests/support/xsession.sh) with
a home of its own holding the same history of 300 entries (about 65 MB), preloaded with the
stall log of bench/window_latency (a 5 ms timer on the GUI thread) and HistoryAddDriver (which
switches the window's HTTP service on through its dialog and pastes the picture on request).
A client sends GET / one request after another from the paste until the history is replaced.
The builds take turns, launch by launch.

Usage: history_add.py OLD_PELLMOR NEW_PELLMOR [--build DIR] [--launches N] [--adds N]
  OLD_PELLMOR  e.g. main's build/Pellmor, or the output of bench/reading_order/build_revision.sh REV
  --build DIR  where the preloaded libraries were built (default: build/ of this work tree)
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def make_history(path, entries=300, content_chars=168000):
    """About 65 MB: a long page of recognised text an entry, as the window writes it."""
    line = "第 {0} 行：识别结果 Karvo history entry {0} with some words 0123456789 发票号码 ABCDEF\n"
    page = "".join(line.format(i) for i in range(4000))[:content_chars]
    items = []
    for i in range(entries):
        content = "%d %s" % (i, page)
        items.append({"content": content, "favorite": False, "image": "", "preview": content[:120],
                      "text": "", "time": "2026-01-01 10:%02d:%02d" % (i // 60 % 60, i % 60)})
    with open(path, "w", encoding="utf-8") as f:
        json.dump(items, f, ensure_ascii=False, indent=4)
        f.write("\n")


def monotonic_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.005)
    return condition()


def worst_stall(log, start, end):
    worst = 0.0
    try:
        with open(log) as f:
            for row in f:
                a, b = (int(x) for x in row.split())
                if b > start and a < end:
                    worst = max(worst, (b - a) / 1e6)
    except FileNotFoundError:
        pass
    return worst


class PageClient(threading.Thread):
    """GET / one request after another, 10 ms apart; each request's start and length."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = threading.Event()
        self.times = []

    def run(self):
        while not self.stop.is_set():
            start = monotonic_ns()
            try:
                conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
                conn.request("GET", "/")
                conn.getresponse().read()
                conn.close()
            except OSError:
                pass
            self.times.append((start, monotonic_ns() - start))
            self.stop.wait(0.01)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def launch(label, pellmor, history, build, adds, picture, rows):
    work = tempfile.mkdtemp(prefix="history_add_")
    try:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "config", "Vellant"))
        with open(os.path.join(home, "config", "Vellant", "Quenby.ini"), "w") as f:
            f.write("[General]\ndefaults_20260624_clean_ui_applied=true\n")
        folder = os.path.join(home, "data", "Karvo", "history")
        os.makedirs(folder)
        for d in (os.path.join(home, "data", "Karvo"), folder):
            os.chmod(d, 0o700)
        target = os.path.join(folder, "history.json")
        shutil.copyfile(history, target)
        os.chmod(target, 0o600)
        driver = os.path.join(work, "driver")
        stalls = os.path.join(work, "stalls")
        port = free_port()
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   LD_PRELOAD=" ".join([os.path.join(build, "bench/window_latency/libwindow_stall_log.so"),
                                        os.path.join(build, "bench/window_stall/libhistory_add_driver.so")]),
                   KARVO_STALL_LOG=stalls, KARVO_BENCH_DRIVER=driver, KARVO_BENCH_PORT=str(port),
                   KARVO_BENCH_PICTURE=picture)
        app = subprocess.Popen([pellmor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_until(lambda: os.path.exists(driver), 180):
                print("%s: the window's service did not start" % label)
                return
            for add in range(1, adds + 1):
                before = os.stat(target).st_ino
                client = PageClient(port)
                client.start()
                open(driver + ".go", "w").close()
                if not wait_until(lambda: os.path.exists(driver + ".t0"), 60):
                    print("%s add %d: the picture was not pasted" % (label, add))
                    return
                t0 = int(open(driver + ".t0").read())
                os.remove(driver + ".t0")
                if not wait_until(lambda: os.stat(target).st_ino != before, 300):
                    print("%s add %d: the history was not replaced within 300 s" % (label, add))
                    return
                done = monotonic_ns()
                # The stall log writes a gap once it has ended; the last GET / ends too.
                time.sleep(0.5)
                client.stop.set()
                client.join(180)
                stall = worst_stall(stalls, t0, done + 300_000_000)
                waits = [length for start, length in client.times if start < done]
                get = max(waits) / 1e6 if waits else float("nan")
                size = os.path.getsize(target) / 1e6
                print("%s add %d: replaced after %.0f ms, GUI stall %.0f ms, GET / worst %.0f ms "
                      "(%d requests), history %.1f MB" % (label, add, (done - t0) / 1e6, stall, get,
                                                          len(waits), size))
                sys.stdout.flush()
                rows.setdefault(label, []).append(((done - t0) / 1e6, stall, get))
                time.sleep(1.5)
        finally:
            app.terminate()
            try:
                app.wait(120)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--launches", type=int, default=2)
    parser.add_argument("--adds", type=int, default=2)
    parser.add_argument("--in-session", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.in_session:
        command = [os.path.join(REPO, "tests/support/xsession.sh"), sys.executable, os.path.abspath(__file__),
                   "--in-session", "--build", args.build, "--launches", str(args.launches),
                   "--adds", str(args.adds), os.path.abspath(args.old), os.path.abspath(args.new)]
        sys.exit(subprocess.call(command))

    picture = os.path.join(REPO, "resources/samples/sample.png")
    rows = {}
    with tempfile.TemporaryDirectory() as tmp:
        history = os.path.join(tmp, "history.json")
        make_history(history)
        print("history of 300 entries, %.1f MB" % (os.path.getsize(history) / 1e6))
        for _ in range(args.launches):
            launch("old", args.old, history, args.build, args.adds, picture, rows)
            launch("new", args.new, history, args.build, args.adds, picture, rows)
    print()
    print("| build | adds | paste to history replaced (median) | GUI stall: median, worst | GET /: median, worst |")
    print("|---|---|---|---|---|")
    for label in ("old", "new"):
        values = rows.get(label, [])
        if not values:
            continue
        med = lambda i: statistics.median(v[i] for v in values)
        worst = lambda i: max(v[i] for v in values)
        print("| %s | %d | %.0f ms | %.0f ms, %.0f ms | %.0f ms, %.0f ms |"
              % (label, len(values), med(0), med(1), worst(1), med(2), worst(2)))


if __name__ == "__main__":
    main()
