#pragma once
#include "engine/OcrBlock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// What the export of the shown result writes; the main window only asks for the file and
// reports the outcome.

// "xlsx", "docx", "md", "csv" or "json" as stored; anything else counts as "txt".
QString preferredExportFormat(const QString &setting);
// The save dialog's filters, the preferred format first.
QString exportFilterList(const QString &format);
// The file content for a text format, chosen by the suffix of path: Markdown table, CSV,
// a JSON object {"text", "time"}, or the text itself.
QString exportTextContent(const QString &path, const QString &text,
                          const QDateTime &now = QDateTime::currentDateTime());
// The rows of an office export: the table of the recognised blocks, else the text read as
// a table; empty when neither is one.
QVector<QStringList> exportTableRows(const std::vector<OcrBlock> &blocks, const QString &text);
