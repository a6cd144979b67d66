#!/usr/bin/python3
"""Scores the readings of the English reading benchmark (english_bench.sh) side by side.

    score.py [--groups=G1,G2] SET_DIR LABEL=READINGS_DIR [LABEL=READINGS_DIR...]

SET_DIR holds, per group (clean, blur, scan-light, ...), the pictures and truth/GROUP/NAME.txt;
READINGS_DIR/GROUP/NAME.txt is what one reader made of the picture NAME. For each group the
table gives, per reader, word F1 (the whitespace-separated words of the page as a bag: order
and line breaks do not count, a word glued to its neighbour counts as wrong) and character F1
(the characters as a bag, whitespace left out), both pooled over the group's pages. Groups
whose name starts with "zh-" are Chinese pages: character F1 only. With VERBOSE=1 every page is
listed too; --groups scores only the groups named.

The tune and confirm sets (SET_DIR/set names which) have truth line by line, and their table
gives per group and reader one F1 (word F1; character F1 for zh- groups), the lines lost per
page, and the blanks between two CJK characters that the page does not have (added over the
group's pages, each page's count less the page's own). A truth line of three or more
characters (blanks left out) is lost when no line of the reading holds two thirds of its
characters in order: a line dropped, cut in half, or split into pieces. Bullets and other list
marks the page draws beside a line are no word on either side there, as an HTML page's truth
does not hold them.

The screen kinds add columns: for shot-, term- and code- groups the share of the page's lines
that a line of the reading gives exactly, blanks normalised (a run of blanks is one, none at the
ends); for zh- groups the blanks the page shows between a CJK character and a Latin letter,
digit or mark that the reading kept and dropped, and the ones it put at such an edge where the
page has none (the two texts aligned on their characters, blanks left out). A reader given as
LABEL=DIR1|DIR2 (Tesseract with --psm 3 and --psm 6) is scored on both, and each figure is the
better of the two.
"""
import collections
import difflib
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


# A word that is only a list mark.
MARKS = re.compile(r"(?<!\S)[\u2022\u25e6\u25aa\u2023\u00b7\u2219\u25cf\u25cb*]+(?!\S)")


def without_marks(text):
    return MARKS.sub(" ", text)


CJK = "\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f"
CJK_BLANK = re.compile(f"(?<=[{CJK}])[ \t\u3000]+(?=[{CJK}])")


def cjk_blanks(text):
    return len(CJK_BLANK.findall(text))


def line_chars(text):
    """The lines of a text, blanks and list marks left out, as a reader's lines are compared."""
    out = []
    for line in without_marks(unicodedata.normalize("NFKC", text).translate(PLAIN)).splitlines():
        bare = "".join(line.split())
        if bare:
            out.append(bare)
    return out


def held(want, got):
    """How many characters of the line want the line got holds in order."""
    return sum(b.size for b in difflib.SequenceMatcher(None, want, got, autojunk=False).get_matching_blocks())


def lines_lost(truth, reading):
    """(lost, judged): the truth lines of three or more characters no reading line holds two
    thirds of."""
    got = [(line, collections.Counter(line)) for line in line_chars(reading)]
    lost = judged = 0
    for want in line_chars(truth):
        if len(want) < 3:
            continue
        judged += 1
        need = 2 * len(want) / 3
        bag = collections.Counter(want)
        # The bag of characters bounds what a line can hold in order: only lines that could
        # hold enough are compared in order, most promising first.
        bounds = sorted(((sum((bag & b).values()), line) for line, b in got), reverse=True)
        if not any(bound >= need and held(want, line) >= need for bound, line in bounds if bound >= need):
            lost += 1
    return lost, judged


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


NEW_ORDER = ["pdf-clean", "pdf-scan", "pdf-photo", "pdf-100dpi", "html-dpr1", "html-dpr2", "prose-code",
             "screen-dense", "shot-s1", "shot-s125", "shot-s15", "shot-s2", "term-light", "term-dark", "code-plain",
             "code-numbered", "pdf-lig", "zh-clean", "zh-scan", "zh-mixed", "zh-ui"]
LINE_KINDS = ("shot-", "term-", "code-")


def plain_lines(text):
    """The lines of a text as exact lines are compared: blanks normalised, empty lines left out."""
    lines = (" ".join(line.split()) for line in unicodedata.normalize("NFKC", text).translate(PLAIN).splitlines())
    return [line for line in lines if line]


def exact_lines(truth, reading):
    """(lines of the truth that a line of the reading gives exactly, lines of the truth)."""
    want = plain_lines(truth)
    return sum((collections.Counter(want) & collections.Counter(plain_lines(reading))).values()), len(want)


CJK_CHAR = re.compile(f"[{CJK}]")


def bare_with_blanks(text):
    """The text's characters without blanks, and for each whether a blank stood before it on its
    line."""
    chars, blank_before = [], []
    for line in unicodedata.normalize("NFKC", text).translate(PLAIN).splitlines():
        blank = False
        first = True
        for c in line:
            if c.isspace():
                blank = not first
                continue
            chars.append(c)
            blank_before.append(blank)
            blank = first = False
    return "".join(chars), blank_before


def cjk_edges(truth, reading):
    """(kept, dropped, added): blanks at the CJK/Latin edges of the truth the reading kept or
    dropped, and blanks the reading put at such an edge where the truth has none."""
    want, want_blank = bare_with_blanks(truth)
    got, got_blank = bare_with_blanks(reading)
    kept = dropped = added = 0
    matcher = difflib.SequenceMatcher(None, want, got, autojunk=False)
    for a, b, size in matcher.get_matching_blocks():
        for k in range(1, size):
            i, j = a + k, b + k
            left, right = CJK_CHAR.match(want[i - 1]) is not None, CJK_CHAR.match(want[i]) is not None
            if left == right or not (want[i - 1].isalnum() or want[i].isalnum()):
                continue
            if want_blank[i]:
                kept += got_blank[j]
                dropped += not got_blank[j]
            else:
                added += got_blank[j]
    return kept, dropped, added


def page_names(truth_root, group):
    return sorted(n[:-4] for n in os.listdir(os.path.join(truth_root, group)) if n.endswith(".txt"))


def group_figures(truth_root, group, folder, verbose_rows=None):
    """One reader's figures of one group: F1 (pooled), lines lost per page, CJK blanks not on
    the page, exact lines (hit, of), CJK/Latin edges (kept, dropped, added); None where the
    reader did not read the group."""
    if not os.path.isdir(os.path.join(folder, group)):
        return None
    chinese = group.startswith("zh-")
    names = page_names(truth_root, group)
    sums, lost, blanks, exact, edges = [0, 0, 0], 0, 0, [0, 0], [0, 0, 0]
    for name in names:
        truth = read(os.path.join(truth_root, group, name + ".txt"))
        got = read(os.path.join(folder, group, name + ".txt"))
        words, chars = counts(without_marks(got), without_marks(truth))
        part = chars if chinese else words
        sums = [x + y for x, y in zip(sums, part)]
        n_lost, n_judged = lines_lost(truth, got)
        lost += n_lost
        extra = max(0, cjk_blanks(got) - cjk_blanks(truth))
        blanks += extra
        exact = [x + y for x, y in zip(exact, exact_lines(truth, got))]
        if chinese:
            edges = [x + y for x, y in zip(edges, cjk_edges(truth, got))]
        if verbose_rows is not None:
            verbose_rows.setdefault(name, []).append(f" {f1(*part):.4f} lost {n_lost:>2}/{n_judged:<3} cjk {extra:<3}")
    return {"f1": f1(*sums), "lost": lost / max(1, len(names)), "blanks": blanks, "exact": exact, "edges": edges}


def best_of(figures):
    """Each figure the best of several readings of one reader (Tesseract's page modes)."""
    figures = [f for f in figures if f is not None]
    if not figures:
        return None
    return {"f1": max(f["f1"] for f in figures), "lost": min(f["lost"] for f in figures),
            "blanks": min(f["blanks"] for f in figures),
            "exact": max((f["exact"] for f in figures), key=lambda e: e[0]),
            "edges": max((f["edges"] for f in figures), key=lambda e: (e[0], -e[2]))}


def new_set_table(root, readers, groups, verbose):
    """The table of the tune and confirm sets."""
    truth_root = os.path.join(root, "truth")
    labels = [label for label, _ in readers]
    w = max(10, max(len(label) for label in labels) + 1)
    print(f"{'group':<16} {'pages':>5} {'lines':>5}  {'F1':>{w * len(labels)}}  {'lines lost per page':>{w * len(labels)}}"
          f"  {'CJK blanks not on the page':>{w * len(labels)}}  {'exact lines | CJK/Latin edge blanks kept/dropped/added':>{(w + 6) * len(labels)}}")
    print(f"{'':<16} {'':>5} {'':>5}  " + "  ".join("".join(f"{label:>{w}}" for label in labels) for _ in range(3))
          + "  " + "".join(f"{label:>{w + 6}}" for label in labels))
    for group in groups:
        names = page_names(truth_root, group)
        chinese = group.startswith("zh-")
        rows = {} if verbose else None
        figures = [best_of([group_figures(truth_root, group, d, rows) for d in folder.split("|")]) for _, folder in readers]
        if verbose:
            for name, parts in rows.items():
                print(f"  {name:<18}    " + "".join(parts))
        n_lines = sum(len([l for l in line_chars(read(os.path.join(truth_root, group, n + ".txt"))) if len(l) >= 3])
                      for n in names)
        out = f"{group + (' (char)' if chinese else ''):<16} {len(names):>5} {n_lines:>5}  "
        out += "".join(f"{f['f1']:>{w}.4f}" if f else f"{'-':>{w}}" for f in figures) + "  "
        out += "".join(f"{f['lost']:>{w}.2f}" if f else f"{'-':>{w}}" for f in figures) + "  "
        out += "".join(f"{f['blanks'] if f and chinese else '-':>{w}}" for f in figures) + "  "
        for f in figures:
            cell = "-"
            if f and group.startswith(LINE_KINDS):
                cell = f"{f['exact'][0]}/{f['exact'][1]}"
            elif f and chinese:
                cell = "{}/{}/{}".format(*f["edges"])
            out += f"{cell:>{w + 6}}"
        print(out)


def arguments(argv):
    """(SET_DIR, [(label, folder)], its groups in table order, whether it is a tune or
    confirm set) of a command line [--groups=G1,G2] SET_DIR LABEL=DIR..."""
    args = list(argv)
    only = None
    if args and args[0].startswith("--groups="):
        only = set(args.pop(0).split("=", 1)[1].split(","))
    root = args[0]
    readers = [arg.split("=", 1) for arg in args[1:]]
    new_set = os.path.exists(os.path.join(root, "set"))
    groups = sorted(os.listdir(os.path.join(root, "truth")), key=lambda g: (g.startswith("zh-"), g != "clean", g))
    if new_set:
        groups.sort(key=lambda g: NEW_ORDER.index(g) if g in NEW_ORDER else len(NEW_ORDER))
    if only is not None:
        groups = [g for g in groups if g in only]
    return root, readers, groups, new_set


def main():
    root, readers, groups, new_set = arguments(sys.argv[1:])
    verbose = os.environ.get("VERBOSE") == "1"
    truth_root = os.path.join(root, "truth")
    if new_set:
        new_set_table(root, readers, groups, verbose)
        return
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
