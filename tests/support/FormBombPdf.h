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
        " /Length " +
            QByteArray::number(a.size()) + " >>\nstream\n" + a + "endstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length " + QByteArray::number(b.size()) +
            " >>\nstream\n" + b + "endstream",
    };
    return pdfOfObjects(objects);
}

// A document of US Letter pages, each either plain (a black bar, drawn at once) or a bomb:
// forms nested `depth` deep, each drawing the next `uses` times, the last a square of 2 points,
// so a bomb page draws uses^depth squares (8 deep, 8 uses: 16.7 million) from a file of a few
// kilobytes. bombs[i] says what page i is.
inline QByteArray nestedFormsPdf(int depth, int uses, const QList<bool> &bombs)
{
    const int firstForm = 3;
    const int firstPage = firstForm + depth;
    QByteArray kids;
    for (int i = 0; i < bombs.size(); ++i)
        kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(bombs.size()) + " >>",
    };
    const QByteArray useNext = QByteArray("q /F Do Q\n").repeated(uses);
    const auto stream = [](const QByteArray &dictionary, const QByteArray &content) {
        return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "endstream";
    };
    const auto formResources = [](int form) {
        return "/Resources << /XObject << /F " + QByteArray::number(form) + " 0 R >> >>";
    };
    for (int k = 0; k < depth; ++k) {
        const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
        objects << (k + 1 < depth ? stream(form + " " + formResources(firstForm + k + 1), useNext)
                                  : stream(form, "0 0 0 rg 100 100 2 2 re f\n"));
    }
    for (int i = 0; i < bombs.size(); ++i) {
        const QByteArray content = QByteArray::number(firstPage + 2 * i + 1) + " 0 R";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + content + " " +
                       (bombs[i] ? formResources(firstForm) : QByteArray("/Resources << >>")) + " >>";
        objects << (bombs[i] ? stream("", useNext) : stream("", "0 0 0 rg 100 600 400 60 re f\n"));
    }
    return pdfOfObjects(objects);
}
