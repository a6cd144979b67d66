#!/usr/bin/env python3
"""Replays hostile or careless HTTP clients against the service and prints the server's
resident memory and how long other clients wait.

  keyless    20 clients without the API key each announce a 60 MiB body, send all of it but
             its last byte and hold their connections (the service with a key and the fake
             engine: the refusal does not depend on recognition).
  long-pdf   one "/ocr?pdf=1" request with a multi-page text PDF against the service mode
             with the real engine, while "GET /" is sent every 250 ms and timed.
  get-flood  16 sockets each send "GET /" (no key needed) with "Content-Length: 67108864" and
             all of the body but its last byte, against a keyed service; then the same with a
             POST to an unknown path on a keyless one. Growth of the resident size.
  idle       1,000 sockets connect and send nothing; then "GET /" is timed.
  abandon    a client posts a 60-page PDF to "/ocr" with the real engine and leaves once
             recognition is under way; how long until the service takes the next request.
  pdf-reply  peak resident size of "/ocr?pdf=1" and "/ocr-pdf" with 20 and 80 text pages
             (real engine, a fresh service for each).
  history    "history.json" replaced by a FIFO, then by a 1.5 GB sparse file: how long
             "GET /history" takes and the peak resident size.
  history-readers
             a 60 MB history: 20, then 40 clients ask "/history" and read their replies
             slowly (1 KB every 250 ms) while "GET /" is timed; the server's resident size
             before, at its peak and while they read. Then one "/history-download" taken
             slowly, the same way.
  slow-bodies
             256 connections each send a POST header declaring 100 bytes and one byte of the
             body, and hold; then 13 "GET /" probes, one after another, each given 10 s: how
             many are answered and how fast.
  churn      a client opens about 85 connections a second and sends each one header byte
             every 0.5 s, keeping every place taken; meanwhile 3 uploads of 5.3 MB at 1 MiB/s,
             3 at 8 MiB/s, and 3 slow downloads (256 KiB/s) each of "/history" and
             "/history-download" (a 4 MB history): how many complete.
  page-during-download
             a 60 MB history asked for as "/history-download" for the first time (its text is
             made then); "GET /" is timed meanwhile.
  pdf-disk   8 clients one after another ask "/ocr?pdf=1" for a 32-page text PDF rendered at
             300 dpi (fake engine) and take their replies 64 KiB every 5 s: the statuses, the
             reply size and the disk the service's temporary files hold, sampled for 60 s.

Usage: hostile_http.py <build dir> [--pages N] [--case NAME|all]
"""
import argparse
import http.client
import os
import re
import socket
import stat
import statistics
import subprocess
import sys
import threading
import time

KEY = "bench-key"


def start_server(build, args, env_extra=None):
    exe = os.path.join(build, "tests", "http", "karvo_http_testserver")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **(env_extra or {}))
    return start_listening([exe, "--port", "0"] + args, env, "the service")


def start_listening(cmd, env, what):
    """Starts a service whose standard output says where it listens: (process, port)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    deadline = time.time() + 120
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        m = re.search(r"\[http\] started: http://[^:]+:(\d+)", line)
        if m:
            return proc, int(m.group(1))
    proc.kill()
    sys.exit(f"{what} did not start")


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
        socks, replies, answered = hold_bodies(
            port, b"POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % length, 20, length)
        held = rss_kb(proc.pid)
        peak = sampler.stop()
        statuses = sorted({status_of(r) for r in replies})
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
    return pdf_of_objects(objects)


def pdf_of_objects(objects):
    """A PDF of the objects, numbered from 1 in order (object 1 is the catalog)."""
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


def hold_bodies(port, head, count, length):
    """count sockets each send head and all of a length-byte body but its last byte, reading
    whatever the service answers meanwhile. Returns the sockets, still open, their replies and
    the seconds until each reply began (None without one)."""
    socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
    replies, answered = [b""] * count, [None] * count
    start = time.monotonic()

    def client(i):
        s = socks[i]
        s.sendall(head)
        got = []

        def reader():
            s.settimeout(120)
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    if not got:
                        answered[i] = time.monotonic() - start
                    got.append(chunk)
            except OSError:
                pass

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
            pass  # the service stopped taking the body
        # The reply, when there is one, comes without the last byte; a service that waits
        # for it answers nothing, and the reader is not waited for beyond a few seconds.
        t.join(timeout=5)
        replies[i] = b"".join(got)

    workers = [threading.Thread(target=client, args=(i,)) for i in range(count)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return socks, replies, answered


def status_of(reply):
    return reply.split(b" ", 2)[1].decode() if reply.startswith(b"HTTP/1.1 ") else "none"


def get_flood(build):
    length = 67108864
    for title, args, head in (
            ("keyed service, 16 x GET / with a 64 MiB body", ["--fake", "--key", KEY],
             b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % length),
            ("keyless service, 16 x POST /nowhere with a 64 MiB body", ["--fake"],
             b"POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % length)):
        proc, port = start_server(build, args)
        try:
            get_wait(port)
            before = rss_kb(proc.pid)
            sampler = Sampler(proc.pid)
            sampler.start()
            socks, replies, _ = hold_bodies(port, head, 16, length)
            held = rss_kb(proc.pid)
            peak = sampler.stop()
            wait, status = get_wait(port)
            print(f"get-flood: {title}, all but the last byte sent, connections held")
            print(f"  statuses: {', '.join(sorted({status_of(r) for r in replies}))}; "
                  f"GET / meanwhile {status} in {wait * 1000:.0f} ms")
            print(f"  server RSS before {before / 1024:.1f} MB, peak {peak / 1024:.1f} MB, while held {held / 1024:.1f} MB"
                  f" -> growth {(max(peak, held) - before) / 1024:+.1f} MB")
            for s in socks:
                s.close()
        finally:
            proc.terminate()
            proc.wait()


def raise_descriptor_limit(wanted):
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))


def idle(build, count=1000):
    raise_descriptor_limit(count + 256)
    proc, port = start_server(build, ["--fake"])
    try:
        get_wait(port)
        socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
        wait, status = get_wait(port)
        print(f"idle: {count} sockets connected that send nothing")
        print(f"  GET / answered {status} after {wait * 1000:.0f} ms")
        for s in socks:
            s.close()
    finally:
        proc.terminate()
        proc.wait()


def multipart(name, data, boundary=b"KarvoBenchBoundary"):
    body = (b"--" + boundary + b"\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + b"\"\r\n"
            b"Content-Type: application/octet-stream\r\n\r\n" + data + b"\r\n--" + boundary + b"--\r\n")
    return body, "multipart/form-data; boundary=" + boundary.decode()


def post(port, target, body, content_type, timeout=36000):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    conn.request("POST", target, body=body, headers={"Content-Type": content_type})
    response = conn.getresponse()
    data = response.read()
    conn.close()
    return response.status, data


def small_png():
    """A 1x1 white PNG: recognised in no time, so the reply shows whether the engine is free."""
    import zlib
    import struct

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00\xff\xff\xff")) + chunk(b"IEND", b""))


def abandon(build, pages=60, leave_after=5.0):
    proc, port = start_server(build, [])
    try:
        get_wait(port)
        png = small_png()
        body, content_type = multipart(b"long.pdf", text_pdf(pages))
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST /ocr HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type.encode()
                  + b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        time.sleep(leave_after)
        s.close()
        left = time.monotonic()
        # Posted once the client has gone: the document's work leaves the engine at its next
        # page, and the picture is answered after that page (an old build refuses it with 503
        # while the document's work still runs).
        refused = 0
        while True:
            status, _ = post(port, "/ocr-raw", png, "application/octet-stream")
            if status != 503:
                break
            refused += 1
            time.sleep(0.05)
        taken = time.monotonic() - left
        print(f"abandon: /ocr with a {pages}-page PDF, the client leaves {leave_after:.0f} s into recognition")
        print(f"  next request taken ({status}) {taken:.2f} s after the client left ({refused} refused with 503 meanwhile)")
    finally:
        proc.terminate()
        proc.wait()


def pdf_reply(build, page_counts=(20, 80)):
    for route, name in (("/ocr?pdf=1", b"doc.pdf"), ("/ocr-pdf", b"doc.pdf")):
        peaks = {}
        for pages in page_counts:
            proc, port = start_server(build, [])
            try:
                get_wait(port)
                # One page first: the engine's buffers and the PDF writer reach their working size.
                body, content_type = multipart(name, text_pdf(1))
                post(port, route, body, content_type)
                before = rss_kb(proc.pid)
                body, content_type = multipart(name, text_pdf(pages))
                start = time.monotonic()
                status, reply = post(port, route, body, content_type)
                seconds = time.monotonic() - start
                peak = rss_kb(proc.pid, "VmHWM")
                peaks[pages] = peak
                print(f"pdf-reply: {route} with {pages} pages: {status}, {len(reply) / 1e6:.1f} MB reply in {seconds:.0f} s; "
                      f"RSS before {before / 1024:.1f} MB, peak {peak / 1024:.1f} MB")
            finally:
                proc.terminate()
                proc.wait()
        low, high = min(page_counts), max(page_counts)
        print(f"  {route}: peak at {high} pages - peak at {low} pages = {(peaks[high] - peaks[low]) / 1024:+.1f} MB")


def history(build):
    import tempfile
    with tempfile.TemporaryDirectory() as home:
        folder = os.path.join(home, "Karvo", "history")
        os.makedirs(folder)
        path = os.path.join(folder, "history.json")
        proc, port = start_server(build, ["--fake"], {"XDG_DATA_HOME": home})
        try:
            get_wait(port)
            os.mkfifo(path)
            result = {}

            def ask():
                result["wait"], result["status"] = get_wait(port, "/history")

            t = threading.Thread(target=ask, daemon=True)
            t.start()
            t.join(timeout=10)
            if t.is_alive():
                print("history: FIFO in place of history.json: no answer after 10 s (a writer releases it)")
                with open(path, "w") as f:
                    f.write("[]")
                t.join()
            else:
                print(f"history: FIFO in place of history.json: {result['status']} after {result['wait'] * 1000:.0f} ms")
            os.unlink(path)
            with open(path, "wb") as f:
                f.truncate(1500 * 1000 * 1000)
            before = rss_kb(proc.pid)
            wait, status = get_wait(port, "/history")
            print(f"  1.5 GB sparse history.json: {status} after {wait * 1000:.0f} ms; RSS before {before / 1024:.1f} MB, "
                  f"peak {rss_kb(proc.pid, 'VmHWM') / 1024:.1f} MB")
        finally:
            proc.terminate()
            proc.wait()


def write_history(folder, megabytes=60, entries=300):
    """A history.json of about megabytes MB as the window writes it: indented, newest first."""
    import json
    os.makedirs(folder, exist_ok=True)
    line = "Invoice 4711 line: delivery of 12 boxes to Karvo street 7, total 1234.56 EUR\n"
    content = (line * (megabytes * 1000 * 1000 // entries // len(line) + 1))[:megabytes * 1000 * 1000 // entries]
    history = [{"content": content, "favorite": False, "image": "", "preview": content[:120], "text": "",
                "time": "2026-01-01 00:%02d:%02d" % (i // 60 % 60, i % 60)} for i in range(entries)]
    path = os.path.join(folder, "history.json")
    with open(path, "w") as f:
        json.dump(history, f, indent=4)
    return os.path.getsize(path)


class SlowReader(threading.Thread):
    """One client that asks for target and takes its reply 1 KB every 250 ms."""

    def __init__(self, port, target):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.connect(("127.0.0.1", port))
        self.sock.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target.encode(), port))
        self.received, self.running = 0, True

    def run(self):
        self.sock.settimeout(0.25)
        while self.running:
            try:
                chunk = self.sock.recv(1024)
                if not chunk:
                    break
                self.received += len(chunk)
            except socket.timeout:
                pass
            except OSError:
                break
            time.sleep(0.25)

    def stop(self):
        self.running = False
        self.join()
        self.sock.close()


def probe_page(port, probes, pause=0.2, timeout=60):
    """Times probes GET / one after another; None for one not answered within timeout."""
    waits = []
    for _ in range(probes):
        start = time.monotonic()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
            conn.request("GET", "/", headers={"Host": f"127.0.0.1:{port}"})
            response = conn.getresponse()
            response.read()
            conn.close()
            waits.append(time.monotonic() - start if response.status == 200 else None)
        except OSError:
            waits.append(None)
        time.sleep(pause)
    return waits


def describe(waits):
    answered = [w for w in waits if w is not None]
    if not answered:
        return f"0 of {len(waits)} answered"
    return (f"{len(answered)} of {len(waits)} answered, median {statistics.median(answered) * 1000:.1f} ms, "
            f"max {max(answered) * 1000:.1f} ms")


def history_readers(build, counts=(20, 40)):
    import tempfile
    with tempfile.TemporaryDirectory() as home:
        size = write_history(os.path.join(home, "Karvo", "history"))
        print(f"history-readers: history.json of {size / 1e6:.1f} MB")
        for count, target in [(c, "/history") for c in counts] + [(1, "/history-download")]:
            proc, port = start_server(build, ["--fake"], {"XDG_DATA_HOME": home})
            try:
                get_wait(port)
                before = rss_kb(proc.pid)
                sampler = Sampler(proc.pid)
                sampler.start()
                readers = [SlowReader(port, target) for _ in range(count)]
                for r in readers:
                    r.start()
                # Timed from the moment the requests are in: a service that makes each reply
                # before it answers anything else makes the page wait for all of them.
                waits = probe_page(port, 10)
                deadline = time.monotonic() + 120
                while any(r.received == 0 for r in readers) and time.monotonic() < deadline:
                    time.sleep(0.1)
                held = rss_kb(proc.pid)
                peak = sampler.stop()
                began = sum(1 for r in readers if r.received > 0)
                print(f"  {count} slow reader(s) of {target} ({began} with their reply begun): GET / {describe(waits)}")
                print(f"    server RSS before {before / 1024:.1f} MB, peak {peak / 1024:.1f} MB, while they read "
                      f"{held / 1024:.1f} MB -> growth at peak {(peak - before) / 1024:+.1f} MB, "
                      f"while they read {(held - before) / 1024:+.1f} MB")
                for r in readers:
                    r.stop()
            finally:
                proc.terminate()
                proc.wait()


def slow_bodies(build, count=256, probes=13):
    raise_descriptor_limit(count + 256)
    proc, port = start_server(build, ["--fake"])
    try:
        get_wait(port)
        socks = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 100\r\n\r\nx" % port)
            socks.append(s)
        time.sleep(0.5)
        waits = probe_page(port, probes, pause=0, timeout=10)
        print(f"slow-bodies: {count} connections with a 100-byte body of which 1 byte was sent, held")
        print(f"  GET / probes: {describe(waits)}")
        for s in socks:
            s.close()
    finally:
        proc.terminate()
        proc.wait()


class Churner(threading.Thread):
    """Opens about rate connections a second and sends each one a header byte every period
    seconds, as long as the service keeps it; the service's places stay taken."""

    def __init__(self, port, rate=85, period=0.5):
        super().__init__(daemon=True)
        self.port, self.rate, self.period = port, rate, period
        self.running, self.opened = True, 0

    def run(self):
        socks = []
        next_open = next_byte = time.monotonic()
        while self.running:
            now = time.monotonic()
            if now >= next_open:
                try:
                    s = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                    s.setblocking(False)
                    socks.append(s)
                    self.opened += 1
                except OSError:
                    pass
                next_open += 1.0 / self.rate
            if now >= next_byte:
                alive = []
                for s in socks:
                    try:
                        s.send(b"G")
                        alive.append(s)
                    except OSError:
                        s.close()
                socks = alive
                next_byte += self.period
            time.sleep(0.002)
        for s in socks:
            s.close()

    def stop(self):
        self.running = False
        self.join()


def paced_upload(port, size, rate, result, index):
    """Posts size bytes to "/ocr-raw" at rate bytes a second; the status, or what went wrong."""
    sent = 0
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(b"POST /ocr-raw HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n" % (port, size))
        piece = 16 * 1024
        start, sent = time.monotonic(), 0
        while sent < size:
            n = min(piece, size - sent)
            s.sendall(b"x" * n)
            sent += n
            ahead = sent / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        s.close()
        result[index] = status_of(reply)
    except OSError as e:
        result[index] = f"{type(e).__name__} after {sent} bytes"


def paced_download(port, target, expected, rate, result, index):
    """Takes target at rate bytes a second; "whole" when all expected bytes came."""
    got = 0
    try:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        s.settimeout(60)
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target.encode(), port))
        start, data = time.monotonic(), b""
        while True:
            chunk = s.recv(16384)
            if not chunk:
                break
            data += chunk
            got = len(data)
            ahead = got / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
        s.close()
        head, _, body = data.partition(b"\r\n\r\n")
        result[index] = "whole" if len(body) == expected and head.startswith(b"HTTP/1.1 200") else \
            f"cut at {len(body)} of {expected} bytes"
    except OSError as e:
        result[index] = f"{type(e).__name__} after {got} bytes"


def churn(build):
    import tempfile
    raise_descriptor_limit(4096)
    with tempfile.TemporaryDirectory() as home:
        write_history(os.path.join(home, "Karvo", "history"), megabytes=4)
        proc, port = start_server(build, ["--fake"], {"XDG_DATA_HOME": home})
        try:
            expected = {t: len(fetch(port, t)) for t in ("/history", "/history-download")}
            churner = Churner(port)
            churner.start()
            time.sleep(4)  # every place taken
            size = 5300 * 1000
            jobs = [("upload 5.3 MB at 1 MiB/s", paced_upload, (port, size, 1024 * 1024)),
                    ("upload 5.3 MB at 8 MiB/s", paced_upload, (port, size, 8 * 1024 * 1024))]
            jobs += [(f"download {t} at 256 KiB/s", paced_download, (port, t, expected[t], 256 * 1024))
                     for t in ("/history", "/history-download")]
            print(f"churn: about {churner.rate} new connections a second, a header byte from each every "
                  f"{churner.period} s; 4 MB history")
            for title, fn, args in jobs:
                results = [None] * 3
                for i in range(3):
                    fn(*args, results, i)
                ok = sum(1 for r in results if r in ("200", "whole"))
                print(f"  {title}: {ok} of 3 completed ({', '.join(str(r) for r in results)})")
            churner.stop()
            print(f"  connections opened by the churner: {churner.opened}")
        finally:
            proc.terminate()
            proc.wait()


def fetch(port, target):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.request("GET", target, headers={"Host": f"127.0.0.1:{port}"})
    body = conn.getresponse().read()
    conn.close()
    return body


def page_during_download(build):
    import tempfile
    with tempfile.TemporaryDirectory() as home:
        size = write_history(os.path.join(home, "Karvo", "history"))
        proc, port = start_server(build, ["--fake"], {"XDG_DATA_HOME": home})
        try:
            get_wait(port)
            reader = SlowReader(port, "/history-download")
            reader.start()
            waits = probe_page(port, 10, pause=0.1)
            deadline = time.monotonic() + 300
            while reader.received == 0 and time.monotonic() < deadline:
                time.sleep(0.05)
            print(f"page-during-download: {size / 1e6:.0f} MB history, its download asked for the first time")
            print(f"  GET / meanwhile: {describe(waits)}")
            reader.stop()
        finally:
            proc.terminate()
            proc.wait()


def held_on_disk(pid):
    """Bytes of the regular files the process holds open that have no name left (its unnamed
    temporary files) or lie in its TMPDIR."""
    seen, total = set(), 0
    folder = os.environ.get("TMPDIR", "/tmp")
    for fd in os.listdir(f"/proc/{pid}/fd"):
        path = f"/proc/{pid}/fd/{fd}"
        try:
            st = os.stat(path)
            target = os.readlink(path)
        except OSError:
            continue
        if not stat.S_ISREG(st.st_mode) or (st.st_dev, st.st_ino) in seen:
            continue
        if st.st_nlink == 0 or target.startswith(folder):
            seen.add((st.st_dev, st.st_ino))
            total += st.st_blocks * 512
    return total


class SlowTaker(threading.Thread):
    """Posts a request, then takes its reply 64 KiB every 5 s."""

    def __init__(self, port, head, body):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        self.sock.connect(("127.0.0.1", port))
        self.sock.sendall(head + body)
        self.first, self.running, self.received, self.ended = b"", True, 0, None

    def run(self):
        self.sock.settimeout(600)
        try:
            while self.running:
                chunk = self.sock.recv(65536)
                if not chunk:
                    self.ended = "closed"
                    break
                if not self.first:
                    self.first = chunk
                self.received += len(chunk)
                time.sleep(5)
        except OSError as e:
            if self.running:
                self.ended = type(e).__name__

    def stop(self):
        self.running = False
        self.sock.close()


def pdf_disk(build, readers=8, observe=60):
    proc, port = start_server(build, ["--fake"], {"TMPDIR": os.environ.get("TMPDIR", "/tmp")})
    try:
        get_wait(port)
        body, content_type = multipart(b"doc.pdf", text_pdf(32))
        head = (b"POST /ocr?pdf=1&pdfDpi=300 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: %s\r\n"
                b"Content-Length: %d\r\n\r\n" % (port, content_type.encode(), len(body)))
        status, reply = post(port, "/ocr?pdf=1&pdfDpi=300", body, content_type)
        print(f"pdf-disk: {readers} clients take their /ocr?pdf=1 replies 64 KiB every 5 s "
              f"(one reply: {status}, {len(reply) / 1e6:.1f} MB from a {len(body) / 1e6:.2f} MB upload)")
        takers, peak = [], 0
        for _ in range(readers):
            taker = SlowTaker(port, head, body)
            taker.start()
            takers.append(taker)
            # The next one once this one's reply has begun (one recognition at a time).
            deadline = time.monotonic() + 600
            while not taker.first and time.monotonic() < deadline:
                peak = max(peak, held_on_disk(proc.pid))
                time.sleep(0.1)
        end = time.monotonic() + observe
        while time.monotonic() < end:
            peak = max(peak, held_on_disk(proc.pid))
            time.sleep(0.5)
        statuses = [status_of(t.first) for t in takers]
        print(f"  statuses: {', '.join(statuses)}")
        print(f"  taken: {', '.join(f'{t.received / 1e6:.1f} MB' + (f' ({t.ended})' if t.ended else '') for t in takers)}")
        print(f"  disk held by the service's reply files: peak {peak / 1e6:.0f} MB, "
              f"after {observe} s {held_on_disk(proc.pid) / 1e6:.0f} MB")
        for t in takers:
            t.stop()
    finally:
        proc.terminate()
        proc.wait()


CASES = ["keyless", "long-pdf", "get-flood", "idle", "abandon", "pdf-reply", "history", "history-readers",
         "slow-bodies", "churn", "page-during-download", "pdf-disk"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--pages", type=int, default=40)
    parser.add_argument("--case", choices=CASES + ["all"], action="append",
                        help="a case to run (repeatable); all of them by default")
    args = parser.parse_args()
    chosen = args.case or ["all"]
    run = {"keyless": lambda: keyless(args.build), "long-pdf": lambda: long_pdf(args.build, args.pages),
           "get-flood": lambda: get_flood(args.build), "idle": lambda: idle(args.build),
           "abandon": lambda: abandon(args.build), "pdf-reply": lambda: pdf_reply(args.build),
           "history": lambda: history(args.build), "history-readers": lambda: history_readers(args.build),
           "slow-bodies": lambda: slow_bodies(args.build), "churn": lambda: churn(args.build),
           "page-during-download": lambda: page_during_download(args.build),
           "pdf-disk": lambda: pdf_disk(args.build)}
    for case in CASES:
        if case in chosen or "all" in chosen:
            run[case]()


if __name__ == "__main__":
    main()
