#!/usr/bin/python3
"""The text of one PDF page as its lines, for the English reading benchmark (english_bench.sh):

    pdf_truth.py PDF PAGE OUT.txt

One line of OUT.txt per line that `pdftotext -bbox-layout` finds on the page, its words joined
by one blank, in pdftotext's reading order. The words come from their boxes, not from the plain
text output, so that a line is one line of the picture (the plain output breaks and joins lines
by its own layout guess); a line split into two pieces by pdftotext (a quote in a column of its
own) stays two lines, which the line score takes as two short lines.
"""
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"


def page_lines(pdf, page):
    xml = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox-layout", "-enc", "UTF-8",
                          pdf, "-"], check=True, capture_output=True).stdout
    root = ET.fromstring(xml)
    lines = []
    for line in root.iter(NS + "line"):
        words = [w.text or "" for w in line.iter(NS + "word")]
        text = " ".join(w for w in words if w.strip())
        if text:
            lines.append(text)
    return lines


def main():
    pdf, page, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(page_lines(pdf, page)) + "\n")


if __name__ == "__main__":
    main()
