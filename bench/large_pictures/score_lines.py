#!/usr/bin/python3
"""Scores what a program read from a picture against the picture's lines.

    score_lines.py TRUTH.txt RESULT [--tesseract]

RESULT is the JSON line of `Pellmor --cli --coords`, or with --tesseract the plain text that
Tesseract printed. Prints three numbers: the lines present, the lines returned (a returned
line or block that matches the truth line at least 60 %, each used once) and the lines read
exactly right (equal, blanks included). A line split into two blocks counts as returned only
when one part covers 60 % of it, and as exactly right only when one block holds it whole.
"""
import difflib
import json
import sys


def returned_texts(path, tesseract):
    with open(path, encoding="utf-8", errors="replace") as f:
        data = f.read()
    if tesseract:
        return [line.strip() for line in data.splitlines() if line.strip()]
    for line in data.splitlines():
        line = line.strip()
        if line.startswith("{"):
            doc = json.loads(line)
            return [b.get("text", "").strip() for b in doc.get("blocks") or []]
    return []


def main():
    truth_path, result_path = sys.argv[1], sys.argv[2]
    tesseract = "--tesseract" in sys.argv[3:]
    with open(truth_path, encoding="utf-8") as f:
        truth = [line.strip() for line in f if line.strip()]
    got = returned_texts(result_path, tesseract)
    # Exact matches first, so that a near miss cannot take the block of a line read right.
    unused = list(got)
    exact = 0
    pending = []
    for line in truth:
        if line in unused:
            unused.remove(line)
            exact += 1
        else:
            pending.append(line)
    returned = exact
    for line in pending:
        best, best_ratio = None, 0.0
        for i, text in enumerate(unused):
            ratio = difflib.SequenceMatcher(None, line, text, autojunk=False).ratio()
            if ratio > best_ratio:
                best, best_ratio = i, ratio
        if best is not None and best_ratio >= 0.6:
            returned += 1
            unused.pop(best)
    print(len(truth), returned, exact)


if __name__ == "__main__":
    main()
