#!/usr/bin/env python3
"""Replays the two heavy cases of hostile or careless HTTP clients against the service and
prints the server's resident memory and how long "GET /" waits.

  1. keyless: 20 clients without the API key each announce a 60 MiB body, send all of it
     but its last byte and hold their connections (the service with a key and the fake
     engine: the refusal does not depend on recognition).
  2. long-pdf: one "/ocr?pdf=1" request with a multi-page text PDF against the service mode
     with the real engine, while "GET /" is sent every 250 ms and timed.

Usage: hostile_http.py <build dir> [--pages N] [--case keyless|long-pdf|both]
"""
import argparse
import http.client
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

KEY = "bench-key"


def start_server(build, args):
    exe = os.path.join(build, "tests", "http", "karvo_http_testserver")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([exe, "--port", "0"] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env, text=True)
    deadline = time.time() + 120
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        m = re.search(r"\[http\] started: http://[^:]+:(\d+)", line)
        if m:
            return proc, int(m.group(1))
    proc.kill()
    sys.exit("the service did not start")


def rss_kb(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        m = re.search(field + r":\s+(\d+)", f.read())
    return int(m.group(1)) if m else -1


class Sampler(threading.Thread):
    """The highest resident size of the process while it runs."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.running = pid, 0, True

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_kb(self.pid))
            time.sleep(0.005)

    def stop(self):
        self.running = False
        self.join()
        return self.peak


def get_wait(port, path="/"):
    start = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=3600)
    conn.request("GET", path, headers={"Host": f"127.0.0.1:{port}"})
    status = conn.getresponse().status
    conn.close()
    return time.monotonic() - start, status


def keyless(build):
    proc, port = start_server(build, ["--fake", "--key", KEY])
    try:
        get_wait(port)
        before = rss_kb(proc.pid)
        sampler = Sampler(proc.pid)
        sampler.start()
        length = 60 * 1024 * 1024
        socks, replies, answered = [], [None] * 20, [None] * 20
        start = time.monotonic()

        def client(i):
            s = socket.create_connection(("127.0.0.1", port))
            socks.append(s)
            s.sendall(b"POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % length)

            def reader():
                got = b""
                s.settimeout(120)
                try:
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        if not got:
                            answered[i] = time.monotonic() - start
                        got += chunk
                except OSError:
                    pass
                replies[i] = got

            t = threading.Thread(target=reader)
            t.start()
            chunk = b"x" * (1024 * 1024)
            left = length - 1
            try:
                while left > 0:
                    n = min(left, len(chunk))
                    s.sendall(chunk[:n])
                    left -= n
            except OSError:
                pass  # the service stopped reading after its refusal
            t.join()

        workers = [threading.Thread(target=client, args=(i,)) for i in range(20)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        held = rss_kb(proc.pid)
        peak = sampler.stop()
        statuses = sorted({(r or b"").split(b" ", 2)[1].decode() if r else "none" for r in replies})
        waits = [a for a in answered if a is not None]
        print("keyless uploads: 20 clients x 60 MiB announced, 60 MiB - 1 sent, connections held")
        print(f"  statuses: {', '.join(statuses)}")
        if waits:
            print(f"  reply after: median {statistics.median(waits) * 1000:.0f} ms, max {max(waits) * 1000:.0f} ms")
        print(f"  server RSS before {before / 1024:.1f} MB, peak {peak / 1024:.1f} MB, while held {held / 1024:.1f} MB"
              f" -> growth {max(peak, held) - before:+d} kB")
        for s in socks:
            s.close()
    finally:
        proc.terminate()
        proc.wait()


def text_pdf(pages):
    """A PDF of US-letter pages with 28 lines of Helvetica text each."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for p in range(pages):
        lines = [f"Invoice {4711 + p} line {i + 1}: delivery of {i * 7 + p} boxes to Karvo street {p + i}"
                 for i in range(28)]
        text = b"BT /F1 14 Tf 18 TL 60 740 Td " + b" ".join(
            b"(" + line.encode() + b") Tj T*" for line in lines) + b" ET"
        objects.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def long_pdf(build, pages):
    proc, port = start_server(build, [])
    try:
        get_wait(port)
        before = rss_kb(proc.pid)
        sampler = Sampler(proc.pid)
        sampler.start()
        pdf = text_pdf(pages)
        boundary = b"KarvoBenchBoundary"
        body = (b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"long.pdf\"\r\n"
                b"Content-Type: application/pdf\r\n\r\n" + pdf + b"\r\n--" + boundary + b"--\r\n")
        result = {}

        def upload():
            start = time.monotonic()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=36000)
            conn.request("POST", "/ocr?pdf=1", body=body,
                         headers={"Content-Type": "multipart/form-data; boundary=" + boundary.decode()})
            response = conn.getresponse()
            reply = response.read()
            result.update(status=response.status, bytes=len(reply), lines=reply.count(b"\n"),
                          seconds=time.monotonic() - start)
            conn.close()

        t = threading.Thread(target=upload)
        t.start()
        time.sleep(0.5)
        page_waits, history_waits, statuses = [], [], set()
        while t.is_alive():
            wait, status = get_wait(port, "/")
            page_waits.append(wait)
            statuses.add(status)
            wait, status = get_wait(port, "/history")
            history_waits.append(wait)
            statuses.add(status)
            time.sleep(0.25)
        t.join()
        peak = sampler.stop()
        print(f"long PDF request: /ocr?pdf=1 with {pages} text pages ({len(pdf) / 1024:.0f} KB upload)")
        print(f"  reply {result.get('status')} after {result.get('seconds', 0):.1f} s, "
              f"{result.get('lines')} lines, {result.get('bytes', 0) / 1e6:.1f} MB")
        if page_waits:
            print(f"  GET / during it: {len(page_waits)} requests, median {statistics.median(page_waits) * 1000:.0f} ms, "
                  f"max {max(page_waits) * 1000:.0f} ms (statuses {sorted(statuses)})")
            print(f"  GET /history during it: median {statistics.median(history_waits) * 1000:.0f} ms, "
                  f"max {max(history_waits) * 1000:.0f} ms")
        print(f"  server RSS before {before / 1024:.1f} MB, peak {peak / 1024:.1f} MB")
    finally:
        proc.terminate()
        proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--pages", type=int, default=40)
    parser.add_argument("--case", choices=["keyless", "long-pdf", "both"], default="both")
    args = parser.parse_args()
    if args.case in ("keyless", "both"):
        keyless(args.build)
    if args.case in ("long-pdf", "both"):
        long_pdf(args.build, args.pages)


if __name__ == "__main__":
    main()
