#!/usr/bin/env python3
"""Recognitions that meet on one engine, against the service mode (--server) with the real
engine, each build in turn on the same cores:

  eight     eight clients post a picture each to "/ocr-raw" at the same moment: the status of
            each, whether each got its own text, and the longest wait.
  document  a 60-page PDF of text (28 lines a page) posted to "/ocr-batch", and 1 s later a picture to
            "/ocr-raw": the picture's status and time, the document's status, page lines and
            time.

Usage: engine_line.py PELLMOR [PELLMOR ...] [--cores 4-7] [--pages 60]
"""
import argparse
import http.client
import os
import subprocess
import sys
import tempfile
import threading
import time
import uuid

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from hostile_http import pdf_of_objects, start_listening, text_pdf  # noqa: E402


def start_service(pellmor, cores):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    cmd = ["taskset", "-c", cores, pellmor, "--server", "--port", "0"] if cores else [pellmor, "--server", "--port", "0"]
    return start_listening(cmd, env, f"{pellmor}: the service")


def post(port, path, body, content_type):
    """(status, reply body, seconds)"""
    start = time.monotonic()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=1800)
        conn.request("POST", path, body=body, headers={"Content-Type": content_type})
        reply = conn.getresponse()
        data = reply.read()
        conn.close()
        return reply.status, data, time.monotonic() - start
    except OSError as e:
        return None, str(e).encode(), time.monotonic() - start


def multipart(name, data, mime):
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
            f"Content-Type: {mime}\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


def make_picture(path, words):
    """One line of Helvetica, drawn by pdftoppm at 150 dpi."""
    text = b"BT /F1 24 Tf 20 30 Td (" + words.encode() + b") Tj ET"
    pdf = pdf_of_objects([b"<< /Type /Catalog /Pages 2 0 R >>",
                          b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                          b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                          b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 80] "
                          b"/Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
                          b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"])
    with open(path + ".pdf", "wb") as f:
        f.write(pdf)
    subprocess.run(["pdftoppm", "-png", "-r", "150", "-singlefile", path + ".pdf", path[:-4]], check=True)


def eight_clients(port, pictures):
    results = [None] * len(pictures)
    gate = threading.Barrier(len(pictures))

    def client(i):
        data = open(pictures[i][0], "rb").read()
        gate.wait()
        results[i] = post(port, "/ocr-raw", data, "image/png")

    threads = [threading.Thread(target=client, args=(i,)) for i in range(len(pictures))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ok = sum(1 for r in results if r[0] == 200)
    own = sum(1 for (path, marker), r in zip(pictures, results)
              if r[0] == 200 and marker in r[1].decode("utf-8", "replace").replace(" ", ""))
    statuses = ",".join(str(r[0]) for r in results)
    longest = max(r[2] for r in results)
    print(f"  eight: 200 for {ok}/8, own text {own}/8, statuses {statuses}, longest {longest:.2f} s")


def document_and_picture(port, pdf, picture):
    body, ctype = multipart("document.pdf", open(pdf, "rb").read(), "application/pdf")
    doc = {}

    def document():
        doc["r"] = post(port, "/ocr-batch", body, ctype)

    t = threading.Thread(target=document)
    t.start()
    time.sleep(1.0)
    status, data, seconds = post(port, "/ocr-raw", open(picture[0], "rb").read(), "image/png")
    own = status == 200 and picture[1] in data.decode("utf-8", "replace").replace(" ", "")
    t.join()
    dstatus, ddata, dseconds = doc["r"]
    lines = [l for l in ddata.split(b"\n") if l.strip()]
    pages = sum(1 for l in lines if b'"code":0' in l)
    print(f"  document: picture {status} in {seconds:.2f} s (own text: {own}); "
          f"document {dstatus}, {pages}/{len(lines)} pages read, {dseconds:.1f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--cores", default="4-7")
    parser.add_argument("--pages", type=int, default=60)
    a = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        pictures = []
        for i in range(8):
            marker = f"Ticket{4711 + i * 111}"
            path = os.path.join(work, f"client{i}.png")
            make_picture(path, f"Ticket {4711 + i * 111} for client {i}")
            pictures.append((path, marker))
        pdf = os.path.join(work, "document.pdf")
        with open(pdf, "wb") as f:
            f.write(text_pdf(a.pages))
        for build in a.builds:
            print(f"{build} (cores {a.cores}):")
            proc, port = start_service(build, a.cores)
            try:
                # One recognition first, so that neither figure carries the engine's start.
                post(port, "/ocr-raw", open(pictures[0][0], "rb").read(), "image/png")
                eight_clients(port, pictures)
                document_and_picture(port, pdf, pictures[3])
            finally:
                proc.terminate()
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()


if __name__ == "__main__":
    main()
