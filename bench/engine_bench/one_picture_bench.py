#!/usr/bin/env python3
"""The commands that read one picture, two builds and Tesseract side by side:

  one_picture_bench.py OLD_BUILD NEW_BUILD [--rounds N] [--cores LIST] [--picture PNG] [--text T]

OLD_BUILD and NEW_BUILD are build trees (each with Pellmor and engine/libkarvo_ocr.so; an old
revision is built with bench/reading_order/build_revision.sh). NEW_BUILD also gives the two
helpers of this folder, engine_start and screen_picture (targets of the same names).

Measured, each in a fresh process, all pinned to the same cores (--cores, default 4-7):

  engine start    OcrInitEmbedded(4) of each build's library, wall and CPU (engine_start)
  engine wait     what a --cli run waits between "[cli] initializing OCR engine..." and
                  "[cli] recognizing...": the engine start, less what of it ran beside the
                  program's own start
  --cli           Pellmor --cli PICTURE
  --shot          Pellmor --shot --region 0,0,W,H, the picture shown at the screen's corner
  --tt -list      Pellmor --tt -list -image PICTURE
  -click          Pellmor -click TEXT on the screen showing the picture
  Tesseract       tesseract IMAGE - -l chi_sim+eng, 4 threads (OMP_THREAD_LIMIT=4), on the
                  picture for the first three and on the whole screen as shown for -click

Each round runs every program once per command, the order turning from round to round, so
that a change of the machine's load slows all alike; the tables give medians over the rounds.
Tesseract runs twice per round, with OMP_WAIT_POLICY=PASSIVE and with OpenMP's default wait
policy, and the faster of the two is its time in that round: the comparison is the one most
favourable to Tesseract. By default its threads spin while they wait, which on a busy machine
slows it many times over (a run of minutes has been seen for a picture read in a second): the
default run is given up after four times the passive one's time, or 5 s. The outputs of the two builds are compared as well.

The screen commands need X: without a DISPLAY the bench runs itself in a private X session
(tests/support/xsession.sh, 1280x800). Nothing is written into the source tree.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Run:
    def __init__(self, argv, env=None, timeout=None):
        started = time.monotonic()
        cpu0 = cpu_of_children()
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        killer = None
        self.timed_out = False
        if timeout is not None:
            import threading

            def kill():
                self.timed_out = True
                proc.kill()
            killer = threading.Timer(timeout, kill)
            killer.start()
        self.marks = {}
        # Standard error is read line by line as it comes, to time the lines that mark the
        # engine's start; standard output is collected by a thread so that neither blocks.
        out = []
        import threading
        reader = threading.Thread(target=lambda: out.append(proc.stdout.read()))
        reader.start()
        err = []
        for line in proc.stderr:
            text = line.decode("utf-8", "replace").rstrip("\n")
            err.append(text)
            for key, prefix in (("init", "[cli] initializing OCR engine"), ("recognizing", "[cli] recognizing")):
                if text.startswith(prefix) and key not in self.marks:
                    self.marks[key] = time.monotonic() - started
        proc.wait()
        reader.join()
        if killer:
            killer.cancel()
        self.wall = time.monotonic() - started
        self.cpu = cpu_of_children() - cpu0
        self.code = proc.returncode
        self.out = out[0].decode("utf-8", "replace") if out else ""
        self.err = "\n".join(err)

    def engine_wait(self):
        if "init" in self.marks and "recognizing" in self.marks:
            return self.marks["recognizing"] - self.marks["init"]
        return None


def pinned(cores, argv):
    return ["taskset", "-c", cores] + argv


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cores", default="4-7")
    parser.add_argument("--picture", default=os.path.join(ROOT, "resources/samples/sample.png"))
    parser.add_argument("--text", default="Invoice")
    parser.add_argument("--nice", type=int, default=0,
                        help="run every measured program at this niceness (a negative one needs root): on a "
                             "machine shared with other work, -20 brings the figures nearer an idle machine's")
    args = parser.parse_args()
    if args.nice:
        os.nice(args.nice - os.nice(0))

    if not os.environ.get("DISPLAY"):
        os.environ["XSESSION_SCREEN"] = os.environ.get("XSESSION_SCREEN", "1280x800x24")
        os.execv(os.path.join(ROOT, "tests/support/xsession.sh"),
                 [os.path.join(ROOT, "tests/support/xsession.sh"), sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    os.environ.pop("QT_QPA_PLATFORM", None)
    if not shutil.which("tesseract"):
        sys.exit("tesseract is not installed (apt-get install tesseract-ocr tesseract-ocr-chi-sim)")

    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    for name, build in builds.items():
        for part in ("Pellmor", "engine/libkarvo_ocr.so"):
            if not os.path.exists(os.path.join(build, part)):
                sys.exit(f"{name}: no {part} in {build}")
    helpers = os.path.join(builds["new"], "bench/engine_bench")
    picture = os.path.abspath(args.picture)
    width, height = png_size(picture)

    work = tempfile.mkdtemp(prefix="one-picture-")
    screen_png = os.path.join(work, "screen.png")
    shown = subprocess.Popen([os.path.join(helpers, "screen_picture"), picture, screen_png],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if shown.stdout.readline().strip() != b"ready":
        sys.exit("the picture could not be shown on the screen")
    try:
        bench(args, builds, helpers, picture, width, height, screen_png)
    finally:
        shown.stdin.close()
        shown.wait()
        shutil.rmtree(work, ignore_errors=True)


def bench(args, builds, helpers, picture, width, height, screen_png):
    commands = [
        ("--cli", ["--cli", picture], picture),
        ("--shot --region", ["--shot", "--region", f"0,0,{width},{height}"], picture),
        ("--tt -list -image", ["--tt", "-list", "-image", picture], picture),
        ("-click (screen)", ["-click", args.text], screen_png),
    ]
    tess_env = {"default": dict(os.environ, OMP_THREAD_LIMIT="4"),
                "passive": dict(os.environ, OMP_THREAD_LIMIT="4", OMP_WAIT_POLICY="PASSIVE")}

    starts = {name: [] for name in builds}
    walls = {(c[0], who): [] for c in commands for who in ("old", "new", "tesseract")}
    cpus = {(c[0], who): [] for c in commands for who in ("old", "new")}
    waits = {name: [] for name in builds}
    outputs = {(c[0], who): set() for c in commands for who in ("old", "new")}
    failures = []
    tess_default_used = [0]

    for r in range(args.rounds):
        order = ["old", "new", "tesseract"]
        order = order[r % 3:] + order[:r % 3]
        for name in (["old", "new"] if r % 2 == 0 else ["new", "old"]):
            line = subprocess.run(pinned(args.cores, [os.path.join(helpers, "engine_start"),
                                                      os.path.join(builds[name], "engine/libkarvo_ocr.so")]),
                                  capture_output=True, text=True).stdout.split()
            if len(line) == 4:
                starts[name].append([float(v) for v in line])
        for label, argv, tess_input in commands:
            for who in order:
                if who == "tesseract":
                    tess = pinned(args.cores, ["tesseract", tess_input, "-", "-l", "chi_sim+eng"])
                    passive = Run(tess, env=tess_env["passive"])
                    if passive.code != 0:
                        failures.append(f"tesseract on {label}: exit {passive.code}")
                    spinning = Run(tess, env=tess_env["default"], timeout=max(5.0, 4 * passive.wall))
                    best = passive.wall
                    if not spinning.timed_out and spinning.code == 0:
                        best = min(best, spinning.wall)
                        tess_default_used[0] += spinning.wall < passive.wall
                    walls[(label, who)].append(best)
                    continue
                run = Run(pinned(args.cores, [os.path.join(builds[who], "Pellmor")] + argv))
                if run.code != 0:
                    failures.append(f"{who} {label}: exit {run.code}: {run.err[-300:]}")
                walls[(label, who)].append(run.wall)
                cpus[(label, who)].append(run.cpu)
                outputs[(label, who)].add(run.out.strip())
                if label == "--cli" and run.engine_wait() is not None:
                    waits[who].append(run.engine_wait())
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)

    load = os.getloadavg()
    print(f"{args.rounds} rounds on cores {args.cores} (niceness {os.nice(0)}) of a machine with {os.cpu_count()} cores, "
          f"load average at the end {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}; picture {os.path.basename(picture)} "
          f"{width}x{height}, screen {os.environ.get('XSESSION_SCREEN', 'as given')}")
    print()
    print("Engine start in a fresh process (OcrInitEmbedded(4)), median ms:")
    print("| build | create, wall | create, CPU | destroy, wall |")
    print("|---|---|---|---|")
    for name in builds:
        if starts[name]:
            med = [statistics.median(v[i] for v in starts[name]) for i in range(4)]
            print(f"| {name} | {med[0]:.0f} | {med[1]:.0f} | {med[2]:.0f} |")
    print()
    print("What --cli waits for its engine (\"[cli] initializing OCR engine...\" to \"[cli] recognizing...\"), median ms:")
    for name in builds:
        if waits[name]:
            print(f"  {name}: {statistics.median(waits[name]) * 1000:.0f}")
    print()
    print("Wall time of each command, median s (CPU s of the builds in brackets); the last column is new / Tesseract:")
    print("| command | old | new | Tesseract | new / Tesseract |")
    print("|---|---|---|---|---|")
    for label, _, _ in commands:
        old = statistics.median(walls[(label, "old")])
        new = statistics.median(walls[(label, "new")])
        tess = statistics.median(walls[(label, "tesseract")])
        print(f"| {label} | {old:.2f} ({statistics.median(cpus[(label, 'old')]):.2f}) "
              f"| {new:.2f} ({statistics.median(cpus[(label, 'new')]):.2f}) | {tess:.2f} | {new / tess:.2f} |")
    print()
    for label, _, _ in commands:
        old, new = outputs[(label, "old")], outputs[(label, "new")]
        same = old == new and len(new) == 1
        print(f"  {label}: {'the same output from both builds in every run' if same else 'OUTPUTS DIFFER'}")
        if not same:
            for text in sorted(old | new):
                print("    ", text[:200])
    print(f"  Tesseract's time came from its default wait policy in {tess_default_used[0]} of "
          f"{args.rounds * len(commands)} runs, else from the passive one")
    for failure in failures:
        print("  failed:", failure)


if __name__ == "__main__":
    main()
