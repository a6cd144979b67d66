#!/usr/bin/python3
"""Scores the readings of the English reading benchmark (english_bench.sh) side by side.

    score.py SET_DIR LABEL=READINGS_DIR [LABEL=READINGS_DIR...]

SET_DIR holds, per group (clean, blur, scan-light, ...), the pictures and truth/GROUP/NAME.txt;
READINGS_DIR/GROUP/NAME.txt is what one reader made of the picture NAME. For each group the
table gives, per reader, word F1 (the whitespace-separated words of the page as a bag: order
and line breaks do not count, a word glued to its neighbour counts as wrong) and character F1
(the characters as a bag, whitespace left out), both pooled over the group's pages. Groups
whose name starts with "zh-" are Chinese pages: character F1 only. With VERBOSE=1 every page is
listed too.
"""
import collections
import os
import re
import sys
import unicodedata

# Typographic forms that a page's own text carries and a reader may give in plain ASCII, or
# the other way round; neither is what is measured.
PLAIN = str.maketrans({
    "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"', "\u2013": "-", "\u2014": "-",
    "\u2212": "-", "\u2022": "*", "\u00a0": " ",
})


# pdftotext, which makes the truth, joins a word hyphenated across two lines and drops the
# hyphen ("com-" "posed" is "composed"); every reader's text is joined the same way (the
# truth has no such line end left, so the rule changes only the readers').
HYPHENATED = re.compile(r"(\w)-[ \t]*\n[ \t]*(?=[a-z])")


def normalise(text):
    return HYPHENATED.sub(r"\1", unicodedata.normalize("NFKC", text).translate(PLAIN))


def matched(got, want):
    """(matched, len(got), len(want)) of two bags."""
    a, b = collections.Counter(got), collections.Counter(want)
    return sum((a & b).values()), len(got), len(want)


def counts(got, truth):
    got, truth = normalise(got), normalise(truth)
    words = matched(got.split(), truth.split())
    chars = matched([c for c in got if not c.isspace()], [c for c in truth if not c.isspace()])
    return words, chars


def f1(m, n_got, n_want):
    if not m:
        return 0.0
    p, r = m / n_got, m / n_want
    return 2 * p * r / (p + r)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def main():
    root = sys.argv[1]
    readers = [arg.split("=", 1) for arg in sys.argv[2:]]
    verbose = os.environ.get("VERBOSE") == "1"
    truth_root = os.path.join(root, "truth")
    groups = sorted(os.listdir(truth_root), key=lambda g: (g.startswith("zh-"), g != "clean", g))
    labels = [label for label, _ in readers]
    head = f"{'group':<14} {'pages':>5}"
    for kind in ("word F1", "char F1"):
        head += "  " + " ".join(f"{kind + ' ' + label:>15}" for label in labels)
    print(head)
    for group in groups:
        names = sorted(n[:-4] for n in os.listdir(os.path.join(truth_root, group)) if n.endswith(".txt"))
        sums = {label: [[0, 0, 0], [0, 0, 0]] for label in labels}
        for name in names:
            truth = read(os.path.join(truth_root, group, name + ".txt"))
            line = f"  {name:<12} {'':>5}"
            page = {}
            for label, folder in readers:
                words, chars = counts(read(os.path.join(folder, group, name + ".txt")), truth)
                for total, part in zip(sums[label], (words, chars)):
                    for i in range(3):
                        total[i] += part[i]
                page[label] = (f1(*words), f1(*chars))
            if verbose:
                line += "  " + " ".join(f"{page[label][0]:>15.4f}" for label in labels)
                line += "  " + " ".join(f"{page[label][1]:>15.4f}" for label in labels)
                print(line)
        row = f"{group:<14} {len(names):>5}"
        chinese = group.startswith("zh-")
        row += "  " + " ".join(f"{'-' if chinese else format(f1(*sums[label][0]), '.4f'):>15}" for label in labels)
        row += "  " + " ".join(f"{f1(*sums[label][1]):>15.4f}" for label in labels)
        print(row)


if __name__ == "__main__":
    main()
