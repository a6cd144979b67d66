#!/usr/bin/python3
"""Sorts the word errors of the English reading benchmark by cause, reader beside reader.

    word_errors.py [--groups=G1,G2] SET_DIR LABEL=READINGS_DIR [LABEL=READINGS_DIR...]

Same folders as score.py. Word F1 counts, per page, the truth's words no reader gave (missed)
and the reader's words the truth does not hold (extra), both as bags. Each such word is put down
to one cause, from where it sits when the reading is aligned word by word with the truth:

  spaces       the same letters, split or glued otherwise ("webtraffic" for "web traffic")
  case         the same word in other case
  punctuation  the same letters, other punctuation, quotes, hyphens or dashes
  letters      a word read with other letters (a similar word in its place)
  line-whole   a truth line none of whose words came back
  line-part    a run of words lost from a line some of which came back
  twice        a reader's words that repeat a run it gave elsewhere on the page
  extra        other words the truth does not hold
  truth        missed words every reader misses the same way: the page's own text (a "4 / 95"
               drawn as "4/95", words pdftotext gives that the picture does not show as such)

A second table puts the causes in four: spaces; letters (letters and case); marks
(punctuation: a full stop lost at a line's end, a quote or hyphen read otherwise); lines
(line-whole and line-part); and the rest (twice, extra, truth). With TOP=N the N commonest
errors of each cause and reader follow, the truth's words -> the reader's, with how often.
With SHOW=1 every error is printed, page by page, with the truth's and the reader's words.
Groups whose name starts with "zh-" are left out (no words to count). In the tune and confirm
sets (SET_DIR/set) list marks are left out on both sides, as score.py does.
"""
import collections
import difflib
import os
import string
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from score import arguments, normalise, read, without_marks  # noqa: E402

PUNCT = set(string.punctuation) | set("\u00b7\u2026")
CAUSES = ["spaces", "case", "punctuation", "letters", "line-whole", "line-part", "twice",
          "extra", "truth"]
HEADLINE = {"spaces": ["spaces"], "letters": ["letters", "case"], "marks": ["punctuation"],
            "lines": ["line-whole", "line-part"], "rest": ["twice", "extra", "truth"]}


def bare(word):
    return "".join(c for c in word if c not in PUNCT)


def truth_words(text):
    """[(word, line number)] of a truth text."""
    out = []
    for n, line in enumerate(normalise(text).splitlines()):
        out += [(w, n) for w in line.split()]
    return out


def similar(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def block_cause(tb, gb):
    """Cause of a replaced run: truth words tb read as gb."""
    jt, jg = "".join(tb), "".join(gb)
    if jt == jg:
        return "spaces"
    if jt.lower() == jg.lower():
        return "case" if len(tb) == len(gb) else "spaces"
    if bare(jt) == bare(jg):
        return "punctuation" if len(tb) == len(gb) or not bare(jt) else "spaces"
    if bare(jt).lower() == bare(jg).lower():
        return "case"
    if len(tb) != len(gb) and similar(jt.lower(), jg.lower()) >= 0.85:
        return "spaces"
    if similar(" ".join(tb), " ".join(gb)) >= 0.5:
        return "letters"
    return None


def classify(truth_text, got_text, examples=None):
    """{cause: [(missed or extra, word)]} of one page; examples, a Counter, counts each
    replaced run as (cause, truth's words, reader's words)."""
    tw = truth_words(truth_text)
    t = [w for w, _ in tw]
    g = normalise(got_text).split()
    missed = collections.Counter(t) - collections.Counter(g)
    extra = collections.Counter(g) - collections.Counter(t)
    line_size = collections.Counter(n for _, n in tw)
    found = collections.defaultdict(list)

    def put(cause, kind, word):
        pool = missed if kind == "missed" else extra
        if pool[word] > 0:
            pool[word] -= 1
            found[cause].append((kind, word))

    sm = difflib.SequenceMatcher(None, t, g, autojunk=False)
    given = " ".join(g)
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            continue
        tb, gb = t[i1:i2], g[j1:j2]
        cause = block_cause(tb, gb) if tb and gb else None
        if cause is None and len(tb) == len(gb):
            for a, b in zip(tb, gb):
                c = block_cause([a], [b]) or "lost"
                if examples is not None:
                    examples[("line-part" if c == "lost" else c, a, b)] += 1
                if c == "lost":
                    put("line-part", "missed", a)
                    put("extra", "extra", b)
                else:
                    put(c, "missed", a)
                    put(c, "extra", b)
            continue
        if cause:
            if examples is not None:
                examples[(cause, " ".join(tb), " ".join(gb))] += 1
            for w in tb:
                put(cause, "missed", w)
            for w in gb:
                put(cause, "extra", w)
            continue
        lines = collections.Counter(tw[i][1] for i in range(i1, i2))
        if examples is not None and tb:
            whole = all(lines[n] == line_size[n] for n in lines)
            examples[("line-whole" if whole else "line-part", " ".join(tb), " ".join(gb))] += 1
        for i in range(i1, i2):
            n = tw[i][1]
            whole = lines[n] == line_size[n]
            put("line-whole" if whole else "line-part", "missed", t[i])
        if gb:
            run = " ".join(gb)
            twice = len(gb) >= 2 and given.count(run) >= 2
            for w in gb:
                put("twice" if twice else "extra", "extra", w)
    for w, k in missed.items():
        found["line-part"] += [("missed", w)] * k
    for w, k in extra.items():
        found["extra"] += [("extra", w)] * k
    return found


def main():
    root, readers, groups, new_set = arguments(sys.argv[1:])
    # Of a reader read two ways (Tesseract's DIR1|DIR2) the first way's errors.
    readers = [(label, folder.split("|")[0]) for label, folder in readers]
    groups = [g for g in groups if not g.startswith("zh-")]
    show = os.environ.get("SHOW") == "1"
    top = int(os.environ.get("TOP", "0"))
    clean = without_marks if new_set else (lambda text: text)
    truth_root = os.path.join(root, "truth")
    totals = {label: collections.Counter() for label, _ in readers}
    examples = {label: collections.Counter() for label, _ in readers}
    per_group = {}
    for group in groups:
        names = sorted(n[:-4] for n in os.listdir(os.path.join(truth_root, group)) if n.endswith(".txt"))
        gsum = {label: collections.Counter() for label, _ in readers}
        for name in names:
            truth = clean(read(os.path.join(truth_root, group, name + ".txt")))
            pages = {label: classify(truth, clean(read(os.path.join(folder, group, name + ".txt"))), examples[label])
                     for label, folder in readers}
            # A word every reader misses the same way is the truth's, not a reader's.
            shared = None
            for found in pages.values():
                words = collections.Counter(w for ws in found.values() for k, w in ws if k == "missed")
                shared = words if shared is None else shared & words
            for label, found in pages.items():
                left = shared.copy()
                for cause in list(found):
                    kept = []
                    for kind, w in found[cause]:
                        if kind == "missed" and left[w] > 0:
                            left[w] -= 1
                            found["truth"].append((kind, w))
                        else:
                            kept.append((kind, w))
                    found[cause] = kept
                for cause, ws in found.items():
                    gsum[label][cause] += len(ws)
                if show:
                    for cause in CAUSES:
                        ws = found.get(cause, [])
                        if ws:
                            text = " ".join(("-" if k == "missed" else "+") + w for k, w in ws)
                            print(f"{group}/{name} {label} {cause}: {text}")
        per_group[group] = gsum
        for label in totals:
            totals[label] += gsum[label]
    width = max(len(label) for label, _ in readers) + 1
    print(f"{'group':<12} {'reader':<{width}}" + "".join(f"{c:>12}" for c in CAUSES) + f"{'all':>8}")
    for group in groups + ["all"]:
        sums = per_group[group] if group != "all" else totals
        for label, _ in readers:
            row = f"{group:<12} {label:<{width}}" + "".join(f"{sums[label][c]:>12}" for c in CAUSES)
            print(row + f"{sum(sums[label].values()):>8}")
    print()
    print(f"{'group':<12} {'reader':<{width}}" + "".join(f"{c:>9}" for c in HEADLINE))
    for group in groups + ["all"]:
        sums = per_group[group] if group != "all" else totals
        for label, _ in readers:
            print(f"{group:<12} {label:<{width}}" +
                  "".join(f"{sum(sums[label][c] for c in parts):>9}" for parts in HEADLINE.values()))
    if top > 0:
        for label, _ in readers:
            for headline, parts in HEADLINE.items():
                common = [(n, t, g) for (c, t, g), n in examples[label].items() if c in parts]
                if not common:
                    continue
                common.sort(key=lambda e: -e[0])
                print(f"\n{label}, {headline}: " + "; ".join(f"{t!r} -> {g!r} x{n}" for n, t, g in common[:top]))


if __name__ == "__main__":
    main()
