#!/usr/bin/python3
"""Reading order of real pages, per page and per layout strategy, for one or more builds.

Runs `Pellmor --cli` over the page set of build_pages.sh once per strategy ("none" is the
engine's own order, without --layout) and scores each page's text against the PDF's own
text layer with order_score.py. Give several builds to compare them side by side, e.g. the
build before a change and the build after it:

    bench/reading_order/build_pages.sh /tmp/pages
    old=$(bench/reading_order/build_revision.sh 1120a02)
    bench/reading_order/order_bench.py --pages /tmp/pages --binary before=$old --binary after=build/Pellmor

Prints one table per score (order, spaced, blanks; see order_score.py) with a row per page
and a column per build and strategy, then the mean of the single-column pages, of the
two-column pages and of all pages. The texts are kept in --keep (default: PAGES/out) as
BUILD.STRATEGY.PAGE.txt for reading.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

import order_score

STRATEGIES = ["none", "single_para", "single_line", "multi_para", "multi_line"]


def read_index(pages):
    entries = []
    with open(os.path.join(pages, "index.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                page_id, kind = line.split("\t")
                entries.append((page_id, kind.split(",")))
    return entries


def run_build(binary, strategy, images):
    args = [binary, "--cli"]
    if strategy != "none":
        args += ["--layout", "--layout-strategy", strategy]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run(args + images, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, check=False)
    texts = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        line = line.strip()
        if not line.startswith("{"):
            continue
        doc = json.loads(line)
        if "file" in doc:
            texts[os.path.splitext(os.path.basename(doc["file"]))[0]] = doc.get("text", "")
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True, help="folder written by build_pages.sh")
    parser.add_argument("--binary", action="append", required=True, metavar="NAME=PATH",
                        help="a Pellmor build to run (repeatable)")
    parser.add_argument("--strategies", default=",".join(STRATEGIES))
    parser.add_argument("--jobs", type=int, default=2, help="Pellmor runs at once (each uses 4 threads)")
    parser.add_argument("--keep", help="folder for the recognised texts (default: PAGES/out)")
    parser.add_argument("--reuse", action="store_true",
                        help="score the texts kept by an earlier run of the same build names instead of running")
    opts = parser.parse_args()

    pages = read_index(opts.pages)
    images = [os.path.join(opts.pages, page_id + ".png") for page_id, _ in pages]
    truths = {}
    for page_id, _ in pages:
        with open(os.path.join(opts.pages, page_id + ".txt"), encoding="utf-8") as f:
            truths[page_id] = f.read()
    builds = [b.split("=", 1) for b in opts.binary]
    strategies = opts.strategies.split(",")
    keep = opts.keep or os.path.join(opts.pages, "out")
    os.makedirs(keep, exist_ok=True)

    def kept(name, strategy, page_id):
        return os.path.join(keep, "%s.%s.%s.txt" % (name, strategy, page_id))

    runs = [(name, path, strategy) for name, path in builds for strategy in strategies
            if not (opts.reuse and all(os.path.exists(kept(name, strategy, p)) for p, _ in pages))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        futures = {pool.submit(run_build, path, strategy, images): (name, strategy) for name, path, strategy in runs}
        for future in concurrent.futures.as_completed(futures):
            name, strategy = futures[future]
            texts = future.result()
            sys.stderr.write("order_bench: %s %s: %d pages\n" % (name, strategy, len(texts)))
            for page_id, _ in pages:
                with open(kept(name, strategy, page_id), "w", encoding="utf-8") as f:
                    f.write(texts.get(page_id, ""))

    results = {}
    for name, _ in builds:
        for strategy in strategies:
            for page_id, _ in pages:
                with open(kept(name, strategy, page_id), encoding="utf-8") as f:
                    results[(name, strategy, page_id)] = order_score.score(truths[page_id], f.read())

    columns = [(name, strategy) for name, _ in builds for strategy in strategies]
    width = max(len(page_id) for page_id, _ in pages) + 2
    groups = [
        ("mean, one column", [p for p, kind in pages if "twocol" not in kind]),
        ("mean, two columns", [p for p, kind in pages if "twocol" in kind]),
        ("mean, all pages", [p for p, _ in pages]),
    ]
    for measure in ("order", "spaced", "blanks"):
        print("\n%s" % measure)
        print("".ljust(width) + "".join(("%s:%s" % (name, strategy)).rjust(max(8, len(name) + len(strategy) + 2))
                                        for name, strategy in columns))
        cell = [max(8, len(name) + len(strategy) + 2) for name, strategy in columns]
        for page_id, _ in pages:
            print(page_id.ljust(width) + "".join(("%.3f" % results[(name, strategy, page_id)][measure]).rjust(w)
                                                 for (name, strategy), w in zip(columns, cell)))
        for label, ids in groups:
            if not ids:
                continue
            row = label.ljust(width)
            for (name, strategy), w in zip(columns, cell):
                mean = sum(results[(name, strategy, p)][measure] for p in ids) / len(ids)
                row += ("%.3f" % mean).rjust(w)
            print(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
