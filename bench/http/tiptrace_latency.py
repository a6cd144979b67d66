#!/usr/bin/env python3
"""How long "GET /" waits while "/tiptrace" reads a large picture, or a picture that is a
FIFO, and how long the service takes to stop (SIGTERM) in the middle of each.

  large  "/tiptrace" {"action":"check","image":<6000 x 8000 page of text>} against the
         service mode with the real engine; "GET /" is sent every 50 ms while it runs.
  fifo   the same with "image" naming a FIFO that nobody writes to; "GET /" for 3 s.

Then, in each case, a second such request and SIGTERM while it is under way: the time until
the process has ended. A service that does not end within 30 s is killed (and said so); a FIFO
still waited on is given a writer first.

Usage: tiptrace_latency.py <build dir> [--case large|fifo|all]
"""
import argparse
import http.client
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_http import start_server  # noqa: E402  (the service mode with the real engine)


def get_wait(port, timeout):
    start = time.monotonic()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        conn.request("GET", "/")
        status = conn.getresponse().status
        conn.close()
    except OSError:
        status = None
    return time.monotonic() - start, status


class Tiptrace(threading.Thread):
    def __init__(self, port, image):
        super().__init__(daemon=True)
        self.port, self.image, self.reply, self.elapsed = port, image, None, None

    def run(self):
        start = time.monotonic()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)
            body = json.dumps({"action": "check", "text": "Karvo", "image": self.image})
            conn.request("POST", "/tiptrace", body=body, headers={"Content-Type": "application/json"})
            self.reply = conn.getresponse().read().decode("utf-8", "replace")
            conn.close()
        except OSError as e:
            self.reply = f"({e.__class__.__name__})"
        self.elapsed = time.monotonic() - start


def make_page(path):
    """A 6000 x 8000 page of text lines, as a 600 dpi scan of a large sheet would be."""
    args = ["convert", "-size", "6000x8000", "xc:white", "-fill", "black", "-pointsize", "90"]
    for i in range(60):
        args += ["-annotate", f"+300+{300 + i * 125}", f"Karvo invoice line {i + 1} amount {i * 37}.50 paid"]
    subprocess.run(args + [path], check=True)


def stop(proc, fifo=None):
    """SIGTERM; seconds until the process ended (killed after 30 s, then None)."""
    start = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
        return time.monotonic() - start
    except subprocess.TimeoutExpired:
        if fifo:
            # Whatever waits on the FIFO gets its end of file.
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            os.close(fd)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        return None


def run_case(build, name, image, watch_seconds=None, fifo=None):
    proc, port = start_server(build, [])
    try:
        get_wait(port, 60)
        request = Tiptrace(port, image)
        request.start()
        waits, failed = [], 0
        started = time.monotonic()
        while request.is_alive() and (watch_seconds is None or time.monotonic() - started < watch_seconds):
            wait, status = get_wait(port, 10)
            if status == 200:
                waits.append(wait)
            else:
                failed += 1
            time.sleep(0.05)
        print(f"{name}: /tiptrace {'answered after %.2f s: %s' % (request.elapsed, request.reply[:80]) if request.elapsed else 'still unanswered'}")
        if waits:
            waits.sort()
            print(f"  GET / during it: {len(waits)} answered, median {waits[len(waits) // 2] * 1000:.0f} ms,"
                  f" max {waits[-1] * 1000:.0f} ms; {failed} unanswered within 10 s")
        else:
            print(f"  GET / during it: none answered; {failed} unanswered within 10 s")
        # A second request, and the stop in the middle of it.
        second = Tiptrace(port, image)
        if request.is_alive():
            second = request
        else:
            second.start()
            time.sleep(0.3)
        took = stop(proc, fifo)
        print(f"  SIGTERM during a /tiptrace: " + (f"ended after {took:.2f} s, exit {proc.returncode}"
                                                  if took is not None else "not ended within 30 s"))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--case", default="all")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    with tempfile.TemporaryDirectory() as work:
        if a.case in ("large", "all"):
            page = os.path.join(work, "page.png")
            make_page(page)
            run_case(build, "large (6000 x 8000)", page)
        if a.case in ("fifo", "all"):
            fifo = os.path.join(work, "pipe.png")
            os.mkfifo(fifo)
            run_case(build, "fifo", fifo, watch_seconds=3, fifo=fifo)


if __name__ == "__main__":
    main()
