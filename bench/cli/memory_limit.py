#!/usr/bin/env python3
"""The program under a limit on its address space (ulimit -v, systemd's LimitAS, a container),
two builds side by side, at several limits:

  command line  `prlimit --as=LIMIT Pellmor --cli sample.png`: how it ended (exit code or
                signal) and when; SIGTERM after --wait seconds if still running, and how long
                until it ended then
  service       `prlimit --as=LIMIT Pellmor --port P`: after a first small recognition, a
                client posts a 64-megapixel PNG to /ocr-raw and leaves after --wait seconds; from then, how long until another
                client's recognition of a small PNG (asked every 0.2 s while the answer is
                503) is answered, and whether the service is still alive

Usage: bench/cli/memory_limit.py OLD_BUILD NEW_BUILD [--limits 1500,2500,4000,6000] [--wait 20]
       [--only cli,http]
OLD_BUILD, NEW_BUILD: build folders holding Pellmor. Limits in MB. The machine may be shared:
figures move with its load.
"""
import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from scan_bomb import http_post, read_reply  # the same raw client

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SAMPLE = os.path.join(REPO, "resources", "samples", "sample.png")


def png(width, height):
    """A white colour PNG of width x height with a black bar across: quick to make and to send."""
    row = b"\x00" + b"\xff" * (width * 3)
    bar = b"\x00" + b"\xff" * (width // 4 * 3) + b"\x00" * (width // 2 * 3) + b"\xff" * ((width - width // 4 - width // 2) * 3)
    compressor = zlib.compressobj(6)
    data = []
    for y in range(height):
        data.append(compressor.compress(bar if height // 2 - 20 < y < height // 2 + 20 else row))
    data.append(compressor.flush())

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", b"".join(data)) + chunk(b"IEND", b""))


def how_ended(code):
    return "signal %s" % signal.Signals(-code).name if code < 0 else "exit %d" % code


def cli_case(pellmor, limit_mb, wait, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, TMPDIR=work)
    started = time.monotonic()
    p = subprocess.Popen(["prlimit", "--as=%d" % (limit_mb << 20), pellmor, "--cli", SAMPLE],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        out, _ = p.communicate(timeout=wait)
        last = out.decode(errors="replace").strip().splitlines()
        return "%s after %.1f s: %s" % (how_ended(p.returncode), time.monotonic() - started, (last[-1] if last else "")[:60])
    except subprocess.TimeoutExpired:
        pass
    term = time.monotonic()
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=wait)
        return "still running after %d s; %s %.2f s after SIGTERM" % (wait, how_ended(p.returncode), time.monotonic() - term)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return "still running after %d s; > %d s after SIGTERM (killed)" % (wait, wait)


def http_case(pellmor, limit_mb, wait, work, port, large):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=work, HOME=work)
    server = subprocess.Popen(["prlimit", "--as=%d" % (limit_mb << 20), pellmor, "--port", str(port)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        line = server.stdout.readline().decode()
        if "started" not in line:
            server.wait(timeout=10)
            return "did not start (%s): %s" % (how_ended(server.returncode), line.strip()[:60])
        threading.Thread(target=server.stdout.read, daemon=True).start()
        # A first recognition: the engine's working memory is reserved by then.
        warm = http_post(port, "/ocr-raw", open(SAMPLE, "rb").read(), timeout=wait)
        read_reply(warm)
        warm.close()
        start = time.monotonic()
        first = "no answer"
        client = http_post(port, "/ocr-raw", large, timeout=wait)
        try:
            reply = read_reply(client)
            first = "%s in %.1f s" % (reply.split(b"\r\n", 1)[0].decode(errors="replace")[9:], time.monotonic() - start)
        except socket.timeout:
            first = "no answer in %d s" % wait
        client.close()
        left = time.monotonic()
        small = open(SAMPLE, "rb").read()
        while time.monotonic() - left < wait:
            if server.poll() is not None:
                return "large: %s; the service died (%s)" % (first, how_ended(server.returncode))
            try:
                s = http_post(port, "/ocr-raw", small, timeout=wait)
                reply = read_reply(s)
                s.close()
            except OSError:
                reply = b""
            if reply.startswith(b"HTTP/1.1 200"):
                return "large: %s; next answered %.2f s after the client left" % (first, time.monotonic() - left)
            time.sleep(0.2)
        return "large: %s; next not answered within %d s (%s)" % (
            first, wait, "alive" if server.poll() is None else how_ended(server.returncode))
    finally:
        if server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--limits", default="1500,2500,4000,6000")
    parser.add_argument("--wait", type=int, default=20)
    parser.add_argument("--only", default="cli,http")
    args = parser.parse_args()
    limits = [int(x) for x in args.limits.split(",")]
    only = args.only.split(",")
    large = png(8000, 8000) if "http" in only else b""
    port = 28400 + os.getpid() % 1000
    with tempfile.TemporaryDirectory() as work:
        for name, build in (("old", args.old), ("new", args.new)):
            pellmor = os.path.join(build, "Pellmor")
            for limit in limits:
                if "cli" in only:
                    print("%s  cli   %5d MB  %s" % (name, limit, cli_case(pellmor, limit, args.wait, work)), flush=True)
                if "http" in only:
                    port += 1
                    print("%s  http  %5d MB  %s" % (name, limit, http_case(pellmor, limit, args.wait, work, port, large)),
                          flush=True)


if __name__ == "__main__":
    sys.exit(main())
