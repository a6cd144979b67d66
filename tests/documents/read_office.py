#!/usr/bin/python3
"""Reads a written XLSX or DOCX back with independent readers and prints JSON.

Every part must parse as XML. An XLSX is then opened with openpyxl, a DOCX is read from
its document part. Output: {"parts": [names], "sheet": name, "rows": [[cell, ...], ...]}.
"""
import json
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def main(path):
    with zipfile.ZipFile(path) as z:
        parts = [i.filename for i in z.infolist()]
        for name in parts:
            ET.fromstring(z.read(name))  # raises on any XML fault
        result = {"parts": parts}
        if path.endswith(".xlsx"):
            import openpyxl
            wb = openpyxl.load_workbook(path)
            ws = wb.worksheets[0]
            result["sheet"] = ws.title
            result["rows"] = [["" if v is None else v for v in row] for row in ws.iter_rows(values_only=True)]
        else:
            doc = ET.fromstring(z.read("word/document.xml"))
            rows = []
            for tr in doc.iter(W + "tr"):
                rows.append(["".join(t.text or "" for t in tc.iter(W + "t")) for tc in tr.findall(W + "tc")])
            result["rows"] = rows
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
