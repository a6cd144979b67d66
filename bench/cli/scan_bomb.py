#!/usr/bin/env python3
"""A progressive JPEG whose one AC scan stands thousands of times over holds a JPEG decoder
for minutes (each copy is decoded again over the whole picture). Two builds side by side, on
every way a picture comes in:

  command line  `Pellmor --cli PICTURE`, SIGTERM one second after "[cli] loading image":
                how long until the process has ended (and how it ended)
  service       `Pellmor --port P`: a client posts PICTURE to /ocr-raw and leaves after 3 s;
                from then, how long until another client's recognition (a small PNG, asked
                every 0.2 s while the answer is 503) is answered
  window        the windowed program in a private X session (tests/support/xsession.sh):
                PICTURE on the clipboard as image/jpeg, pasted into the result editor with
                Ctrl+V; the longest stall of its GUI thread from the paste on (bench/
                window_latency's preloaded stall log, any build), and, SIGTERM one second
                after the paste, how long until it printed "[exit] SIGTERM, quitting" and
                until the process had ended

PICTURE is each of
  bomb     8000 x 8000, flat, one AC scan standing COPIES times (default 2000: some 10 s of
           decoding on a quiet machine for a build that decodes it, minutes on a busy one)
  allowed  8000 x 8000, flat, as many scans as its size allows (40): the longest a picture of
           this kind may decode in a build that limits scans

Usage: bench/cli/scan_bomb.py OLD_BUILD NEW_BUILD [--copies N] [--limit SECONDS] [--only cli,http,window]
OLD_BUILD, NEW_BUILD: build folders holding Pellmor (old: main's build). The pictures are made
with NEW_BUILD's bench/picture_checks/repeated_scan_jpeg, and the stall log is NEW_BUILD's
bench/window_latency/libwindow_stall_log.so. Anything still running after --limit seconds
(default 240) is killed and reported as "> limit". The machine may be shared: figures move
with its load.
"""
import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def small_png():
    """A 64 x 32 white PNG: a recognition that is over at once."""
    w, h = 64, 32
    raw = b"".join(b"\x00" + b"\xff" * (w * 3) for _ in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ended_by(process, deadline):
    """Waits for the process until the monotonic deadline; kills it past it. True if it ended."""
    try:
        process.wait(timeout=max(0.0, deadline - time.monotonic()))
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return False


def cli_case(pellmor, picture, limit, work):
    err_path = os.path.join(work, "cli.err")
    with open(err_path, "wb") as err:
        started = time.monotonic()
        p = subprocess.Popen([pellmor, "--cli", picture], stdout=subprocess.PIPE, stderr=err,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        while b"[cli] loading image" not in open(err_path, "rb").read():
            if p.poll() is not None or time.monotonic() - started > limit:
                break
            time.sleep(0.02)
        time.sleep(1.0)
        if p.poll() is not None:
            out = p.stdout.read().decode(errors="replace").strip().splitlines()
            return "ended by itself %.1f s after the start (exit %d): %s" % (
                time.monotonic() - started, p.returncode, (out[-1] if out else "")[:70])
        term = time.monotonic()
        p.send_signal(signal.SIGTERM)
        if not ended_by(p, term + limit):
            return "> %d s after SIGTERM (killed)" % limit
        out = p.stdout.read().decode(errors="replace").strip().splitlines()
        return "ended %.2f s after SIGTERM (exit %d)%s" % (
            time.monotonic() - term, p.returncode, ": " + out[-1][:60] if out else "")


def http_post(port, path, body, timeout):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
              % (path.encode(), len(body)) + body)
    return s


def read_reply(s):
    reply = b""
    while True:
        piece = s.recv(65536)
        if not piece:
            return reply
        reply += piece


def http_case(pellmor, picture, limit, work, port):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=work, HOME=work)
    server = subprocess.Popen([pellmor, "--port", str(port)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=env)
    try:
        line = server.stdout.readline().decode()
        if "started" not in line:
            return "the service did not start: " + line.strip()
        threading.Thread(target=server.stdout.read, daemon=True).start()
        body = open(picture, "rb").read()
        start = time.monotonic()
        client = http_post(port, "/ocr-raw", body, timeout=3.0)
        answered = None
        try:
            reply = read_reply(client)
            answered = reply.split(b"\r\n\r\n", 1)[-1][:70].decode(errors="replace")
        except socket.timeout:
            pass
        client.close()
        if answered is not None:
            return "answered the poster itself in %.2f s: %s" % (time.monotonic() - start, answered)
        left = time.monotonic()
        png = small_png()
        while time.monotonic() - left < limit:
            s = http_post(port, "/ocr-raw", png, timeout=limit)
            reply = read_reply(s)
            s.close()
            if reply.startswith(b"HTTP/1.1 200"):
                return "another recognition answered %.2f s after the client left" % (time.monotonic() - left)
            time.sleep(0.2)
        return "> %d s of 503 after the client left" % limit
    finally:
        server.send_signal(signal.SIGTERM)
        ended_by(server, time.monotonic() + limit)


def longest_stall(log, since_ns):
    """The longest stall in the stall log (lines of start and end, monotonic ns) from since_ns on,
    in seconds; 0 without a log."""
    stall = 0.0
    if os.path.exists(log):
        for line in open(log):
            start, end = map(int, line.split())
            if end >= since_ns:
                stall = max(stall, (end - max(start, since_ns)) / 1e9)
    return stall


def launch_window(pellmor, work, stall_lib):
    """The windowed program with a home of its own under work, preloaded with the stall log:
    (process, stall log, its stderr's file, the middle of its window); the window is shown."""
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "config", "Vellant"))
    os.makedirs(os.path.join(home, "data", "Karvo"), mode=0o700)
    with open(os.path.join(home, "config", "Vellant", "Quenby.ini"), "w") as ini:
        ini.write("[General]\ndefaults_20260624_clean_ui_applied=true\n")
    log = os.path.join(work, "stalls.txt")
    if os.path.exists(log):
        os.remove(log)
    err_path = os.path.join(work, "window.err")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), LD_PRELOAD=stall_lib, KARVO_STALL_LOG=log)
    with open(err_path, "wb") as err:
        p = subprocess.Popen([pellmor], stdout=subprocess.DEVNULL, stderr=err, env=env)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Karvo$"],
                               capture_output=True, text=True, timeout=120)
        window = found.stdout.split()[0]
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split())
    except Exception:
        p.kill()
        p.wait()
        raise
    return (p, log, err_path, (int(geometry["X"]) + int(geometry["WIDTH"]) // 2,
                               int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2))


def window_case(pellmor, picture, limit, work, stall_lib):
    """Inside an X session: the paste, the stall, and the end on SIGTERM."""
    p, log, err_path, (x, y) = launch_window(pellmor, work, stall_lib)
    try:
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/jpeg", "-i", picture], check=True)
        while "image/jpeg" not in subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"],
                                                 capture_output=True, text=True).stdout:
            time.sleep(0.05)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        time.sleep(0.5)
        paste_ns = time.monotonic_ns()
        subprocess.run(["xdotool", "key", "ctrl+v"], check=True)
        time.sleep(1.0)
        term = time.monotonic()
        p.send_signal(signal.SIGTERM)
        answered = None
        deadline = term + limit
        while time.monotonic() < deadline and p.poll() is None:
            if answered is None and b"[exit] SIGTERM, quitting" in open(err_path, "rb").read():
                answered = time.monotonic() - term
            time.sleep(0.01)
        if answered is None and b"[exit] SIGTERM, quitting" in open(err_path, "rb").read():
            answered = time.monotonic() - term
        ended = p.poll() is not None
        if not ended:
            p.kill()
            p.wait()
        return "longest GUI stall %.2f s; after SIGTERM: answered %s, ended %s" % (
            longest_stall(log, paste_ns), "%.2f s" % answered if answered is not None else "> %d s" % limit,
            "%.2f s" % (time.monotonic() - term) if ended else "> %d s (killed)" % limit)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--copies", type=int, default=2000)
    parser.add_argument("--limit", type=int, default=240)
    parser.add_argument("--only", default="cli,http,window")
    parser.add_argument("--inside-x", help=argparse.SUPPRESS)
    args = parser.parse_args()
    builds = [("old", os.path.abspath(args.old)), ("new", os.path.abspath(args.new))]
    stall_lib = os.path.join(builds[1][1], "bench", "window_latency", "libwindow_stall_log.so")

    if args.inside_x:
        # Called again by itself inside the X session, with the pictures made.
        work = args.inside_x
        for name in ("bomb", "allowed"):
            for label, build in builds:
                print("%-7s %-8s %-4s %s" % ("window", name, label,
                                            window_case(os.path.join(build, "Pellmor"),
                                                        os.path.join(work, name + ".jpg"), args.limit, work,
                                                        stall_lib)), flush=True)
        return

    work = tempfile.mkdtemp()
    try:
        maker = os.path.join(builds[1][1], "bench", "picture_checks", "repeated_scan_jpeg")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for name, copies in (("bomb", args.copies), ("allowed", 30)):
            subprocess.run([maker, os.path.join(work, name + ".jpg"), "8000", "8000", str(copies)], env=env,
                           check=True, stderr=subprocess.DEVNULL)
        print("bomb.jpg: %d bytes, allowed.jpg: %d bytes" % (os.path.getsize(os.path.join(work, "bomb.jpg")),
                                                           os.path.getsize(os.path.join(work, "allowed.jpg"))))
        print("%-7s %-8s %-4s %s" % ("front", "picture", "build", "figure"))
        only = args.only.split(",")
        port = 17000 + os.getpid() % 2000
        for name in ("bomb", "allowed"):
            picture = os.path.join(work, name + ".jpg")
            for label, build in builds:
                pellmor = os.path.join(build, "Pellmor")
                if "cli" in only:
                    print("%-7s %-8s %-4s %s" % ("cli", name, label, cli_case(pellmor, picture, args.limit, work)),
                          flush=True)
                if "http" in only:
                    port += 1
                    print("%-7s %-8s %-4s %s" % ("service", name, label,
                                                http_case(pellmor, picture, args.limit, work, port)), flush=True)
        if "window" in only:
            if not os.path.exists(stall_lib):
                print("window: no %s" % stall_lib)
            else:
                subprocess.run([os.path.join(REPO, "tests", "support", "xsession.sh"), sys.executable,
                                os.path.abspath(__file__), args.old, args.new, "--limit", str(args.limit),
                                "--inside-x", work])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
