"""Character F1 of a reader's text against a page's truth, blanks left out: how much of the
page's text a reader gave, whatever its order. Shared by the page benches."""
import collections


def chars(text):
    return [c for c in text if not c.isspace()]


def f1(got, truth):
    want = collections.Counter(chars(truth))
    got = chars(got)
    matched = 0
    for c in got:
        if want[c] > 0:
            want[c] -= 1
            matched += 1
    total = len(chars(truth))
    if not got or not total or not matched:
        return 0.0
    p, r = matched / len(got), matched / total
    return 2 * p * r / (p + r)
