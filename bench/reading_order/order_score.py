#!/usr/bin/python3
"""Scores how well a recognised page keeps the reading order of its ground truth.

order   1 - normalised edit distance of the two texts with every blank and line break
        removed (NFKC-normalised first, so ligatures and full-width forms compare equal,
        and without dot leaders, which the recogniser does not read).
        Recognition errors cost the same under every layout strategy; what differs between
        strategies is the order of the lines.
spaced  the same over the texts with blanks kept: every run of white space becomes one
        blank, and blanks next to a non-ASCII character are dropped (Chinese text sets
        them only for typography).
blanks  of the pairs of English words that stand side by side in the ground truth and are
        found in the output either as "word word" or glued as "wordword", the share found
        with the blank. Pairs found in neither form (misread, split over lines) do not count.

Usage: order_score.py TRUTH.txt OUTPUT.txt
"""
import re
import sys
import unicodedata

_WORD_PAIR = re.compile(r"(?=\b([A-Za-z]{2,})\s+([A-Za-z]{2,})\b)")
# Two or more dots in a row, blanks between them or not: the leaders of a table of contents.
_LEADER = re.compile(r"(?:\.[ \t]*){2,}")


def normalise(text):
    return _LEADER.sub(" ", unicodedata.normalize("NFKC", text))


def nonspace(text):
    return "".join(normalise(text).split())


def spaced(text):
    collapsed = " ".join(normalise(text).split())
    # A blank counts only between two ASCII characters.
    return re.sub(r" (?=[^\x00-\x7f])|(?<=[^\x00-\x7f]) ", "", collapsed)


def levenshtein(a, b):
    """Edit distance by the bit-parallel algorithm of Myers and Hyyrö (a's characters are
    the bits of Python integers, so any length works in O(len(a) * len(b) / word))."""
    if len(a) < len(b):
        a, b = b, a
    m = len(a)
    if m == 0:
        return len(b)
    if not b:
        return m
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


def similarity(a, b):
    longest = max(len(a), len(b))
    return 1.0 if longest == 0 else 1.0 - levenshtein(a, b) / longest


def blank_pairs(truth, output):
    """(kept, glued) over the distinct English word pairs of the ground truth."""
    truth = normalise(truth)
    output = " ".join(normalise(output).split())
    kept = glued = 0
    for first, second in sorted({(m.group(1), m.group(2)) for m in _WORD_PAIR.finditer(truth)}):
        if first + second in truth:
            continue
        if re.search(r"(?<![A-Za-z])%s %s(?![A-Za-z])" % (first, second), output):
            kept += 1
        elif first + second in output:
            glued += 1
    return kept, glued


def score(truth, output):
    kept, glued = blank_pairs(truth, output)
    return {
        "order": similarity(nonspace(truth), nonspace(output)),
        "spaced": similarity(spaced(truth), spaced(output)),
        "blanks": kept / (kept + glued) if kept + glued else 1.0,
        "glued": glued,
    }


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        truth = f.read()
    with open(argv[2], encoding="utf-8") as f:
        output = f.read()
    s = score(truth, output)
    print("order %.3f  spaced %.3f  blanks %.3f (%d glued)" % (s["order"], s["spaced"], s["blanks"], s["glued"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
