#!/usr/bin/python3
"""The text of one PDF page as its lines, for the English reading benchmark (english_bench.sh):

    pdf_truth.py PDF PAGE OUT.txt

One line of OUT.txt per line that `pdftotext -bbox-layout` finds on the page, its words joined
by one blank, in pdftotext's reading order. pdftotext also ends a word where the font changes:
a footnote mark raised against its word ("building5"), small capitals after a hyphen
("non-ASCII"). Such pieces touch (a gap under 6 % of the word's height, where a blank is 14 %
or more), and are joined as the page shows them. The words come from their boxes, not from the plain
text output, so that a line is one line of the picture (the plain output breaks and joins lines
by its own layout guess); a line split into two pieces by pdftotext (a quote in a column of its
own) stays two lines, which the line score takes as two short lines.
"""
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/1999/xhtml}"
TOUCHING = 0.06


def page_lines(pdf, page):
    xml = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox-layout", "-enc", "UTF-8",
                          pdf, "-"], check=True, capture_output=True).stdout
    root = ET.fromstring(xml)
    lines = []
    for line in root.iter(NS + "line"):
        text = ""
        right = None
        for word in line.iter(NS + "word"):
            if not (word.text or "").strip():
                continue
            left, height = float(word.get("xMin")), float(word.get("yMax")) - float(word.get("yMin"))
            if right is not None and left - right >= TOUCHING * height:
                text += " "
            text += word.text.strip()
            right = float(word.get("xMax"))
        if text:
            lines.append(text)
    return lines


def main():
    pdf, page, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(page_lines(pdf, page)) + "\n")


if __name__ == "__main__":
    main()
