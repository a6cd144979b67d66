#pragma once
// PDF files written by hand for the tests: the objects, numbered from 1 in the given order
// (object 1 is the catalog), with their cross-reference table and trailer.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

inline QByteArray pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A file that begins as a PDF and is nothing after, to `bytes` in all (a half-downloaded PDF
// whose space was taken in advance), which the library takes minutes to look through. Sparse:
// nothing is written. False when it could not be made.
inline bool writeUnfinishedPdf(const QString &path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("%PDF-1.7\n") == 9 && file.resize(bytes);
}
