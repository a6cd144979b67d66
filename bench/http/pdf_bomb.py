#!/usr/bin/env python3
"""A PDF of a few kilobytes whose page draws a form XObject a million times, posted to the
service of a given program: how long "GET /" waits while the page is drawn, and how long
the service takes to end on SIGTERM. Run it on an old and a new build to compare.

Usage: pdf_bomb.py PELLMOR [--draws-outer N] [--draws-inner M] [--port P]
The page draws form A N times (default 1000) and A draws form B M times (default 1000).
"""
import argparse
import http.client
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

from hostile_http import pdf_of_objects


def bomb(outer, inner):
    page = b"q /A Do Q\n" * outer
    a = b"q /B Do Q\n" * inner
    b = b"0 0 0 rg 100 100 2 2 re f\n"
    return pdf_of_objects([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /XObject << /A 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(page) + page + b"endstream",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /B 6 0 R >> >>"
        b" /Length %d >>\nstream\n" % len(a) + a + b"endstream",
        b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length %d >>\nstream\n" % len(b) + b + b"endstream",
    ])


def start_service(pellmor, port, temp):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=temp, QT_LOGGING_RULES="default.debug=true")
    server = subprocess.Popen([pellmor, "--port", str(port)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    line = server.stdout.readline().decode()
    if not re.search(r"started: http://[^:]+:%d" % port, line):
        server.kill()
        raise RuntimeError("the service did not start: " + line)
    rendering = threading.Event()

    def read_log():
        for raw in server.stderr:
            if b"rendering page to bitmap" in raw:
                rendering.set()
    threading.Thread(target=read_log, daemon=True).start()
    return server, rendering


def post_in_background(port, pdf):
    boundary = "bombBoundary"
    body = (("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bomb.pdf\"\r\n"
             "Content-Type: application/pdf\r\n\r\n" % boundary).encode() + pdf
            + ("\r\n--%s--\r\n" % boundary).encode())

    def upload():
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=900)
            c.request("POST", "/ocr", body, {"Content-Type": "multipart/form-data; boundary=" + boundary})
            c.getresponse().read()
        except Exception:
            pass
    threading.Thread(target=upload, daemon=True).start()


def stop(server):
    start = time.monotonic()
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(180)
        return "%.2f s, exit code %d" % (time.monotonic() - start, server.returncode)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
        return "no end within 180 s (killed)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pellmor")
    parser.add_argument("--draws-outer", type=int, default=1000)
    parser.add_argument("--draws-inner", type=int, default=1000)
    parser.add_argument("--port", type=int, default=18717)
    args = parser.parse_args()
    pdf = bomb(args.draws_outer, args.draws_inner)
    print("bomb: %d bytes, %d draws" % (len(pdf), args.draws_outer * args.draws_inner))

    # Once for the page: "GET /" as soon as the drawing has begun.
    temp = tempfile.mkdtemp()
    server, rendering = start_service(args.pellmor, args.port, temp)
    post_in_background(args.port, pdf)
    if not rendering.wait(120):
        print("the page was not drawn", file=sys.stderr)
    start = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", args.port, timeout=900)
    c.request("GET", "/")
    status = c.getresponse().status
    print("GET / while the page is drawn: %d after %.3f s" % (status, time.monotonic() - start))
    stop(server)

    # Once for the stop: SIGTERM as soon as the drawing has begun.
    temp = tempfile.mkdtemp()
    server, rendering = start_service(args.pellmor, args.port + 1, temp)
    post_in_background(args.port + 1, pdf)
    if not rendering.wait(120):
        print("the page was not drawn", file=sys.stderr)
    ended = stop(server)
    left = [name for name in os.listdir(temp) if name.startswith("ocr_pdf_")]
    print("stop on SIGTERM while the page is drawn: %s; uploads left in the temporary folder: %d" % (ended, len(left)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
