#pragma once
// A small PDF whose one page takes long to draw: the page draws form A `outer` times and A
// draws form B `inner` times, so B (a filled square) is drawn outer x inner times from a file
// of a few kilobytes. US Letter; B is a square of 2 points.
#include "tests/support/PdfObjects.h"

inline QByteArray formBombPdf(int outer, int inner)
{
    const QByteArray page = QByteArray("q /A Do Q\n").repeated(outer);
    const QByteArray a = QByteArray("q /B Do Q\n").repeated(inner);
    const QByteArray b = "0 0 0 rg 100 100 2 2 re f\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /XObject << /A 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(page.size()) + " >>\nstream\n" + page + "endstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /B 6 0 R >> >>"
        " /Length " + QByteArray::number(a.size()) + " >>\nstream\n" + a + "endstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + QByteArray::number(b.size())
            + " >>\nstream\n" + b + "endstream",
    };
    return pdfOfObjects(objects);
}
