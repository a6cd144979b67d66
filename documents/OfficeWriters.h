#pragma once
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// Tables of cell texts (one list per row, top row first; rows may differ in length) written
// as the smallest Office Open XML packages Excel and Word accept. The main window's export
// and table preview call these; they touch no window state.

// A workbook with one sheet "OCR表格", every cell bordered and wrapped. False for no rows
// (nothing is written) or when the file cannot be written (an earlier file stays).
bool writeXlsx(const QString &path, const QVector<QStringList> &rows);

// A Word document (A4 portrait) holding one bordered table. Same rules as writeXlsx.
bool writeDocx(const QString &path, const QVector<QStringList> &rows);

// The package parts, in archive order.
QVector<QPair<QString, QByteArray>> xlsxEntries(const QVector<QStringList> &rows);
QVector<QPair<QString, QByteArray>> docxEntries(const QVector<QStringList> &rows);

// Spreadsheet column letters of a 1-based column: 1 -> A, 27 -> AA, 703 -> AAA.
QString xlsxColumnLetters(int column);
