#pragma once
// A PDF whose pages draw one JPEG picture, for the tests of pictures inside documents.
#include "tests/support/PdfObjects.h"

// A document of US Letter pages, each either plain (a black bar) or one that draws the JPEG,
// width x height pixels in colour, over the whole page.
inline QByteArray jpegPagesPdf(const QByteArray &jpeg, int width, int height, const QList<bool> &pictures)
{
    const int firstPage = 4;
    QByteArray kids;
    for (int i = 0; i < pictures.size(); ++i)
        kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
    const auto stream = [](const QByteArray &dictionary, const QByteArray &content) {
        return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    };
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pictures.size()) + " >>",
        stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                   QByteArray::number(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
               jpeg),
    };
    for (int i = 0; i < pictures.size(); ++i) {
        const QByteArray content = QByteArray::number(firstPage + 2 * i + 1) + " 0 R";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + content +
                       " /Resources << /XObject << /P 3 0 R >> >> >>";
        objects << (pictures[i] ? stream("", "q 612 0 0 792 0 0 cm /P Do Q\n")
                                : stream("", "0 0 0 rg 100 600 400 60 re f\n"));
    }
    return pdfOfObjects(objects);
}
