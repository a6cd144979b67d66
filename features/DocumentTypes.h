#pragma once
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The small text functions that type detection, field extraction and file naming share (the
// document types themselves are the table in DocumentExtractors.h). Every function depends
// only on its arguments.
namespace features {

// Full-width punctuation, pipes and commas turned into plain spacing, white space simplified.
QString normalizeText(const QString &text);
// Identity/licence number characters with O/I/L/Z read as digits; keeps only 0-9 and X.
QString normalizeIdNumber(const QString &text);
// normalizeText, then surrounding colons and white space removed.
QString cleanFieldValue(const QString &text);
// A file base name without forbidden characters, at most 32 UTF-16 units, never empty.
QString sanitizeFileName(const QString &text);
// First capture group (from group 1 on) of the first match that is not blank, cleaned.
QString firstCapture(const QString &text, const QString &pattern,
                     QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
// The text with "\r\n" and "\r" written as "\n".
QString unifyLineEnds(const QString &text);
// The text without any ASCII white space, line breaks included.
QString compactText(const QString &text);
// Non-empty normalised lines; "\r\n", "\r" and "\n" all end a line.
QStringList splitLines(const QString &text);
// The value written after the first label found (line order first), or from the next line
// when the label's line holds nothing else; cut to maxLength.
QString valueAfterLabel(const QStringList &lines, const QStringList &labels, int maxLength);
// Luhn check over a digit string of at least 12 digits.
bool luhnValid(const QString &digits);
// The first listed bank name that occurs in the text, or empty.
QString findBankName(const QString &text);

// The citizen number: region, birth year 18xx-20xx, month, day, sequence, check character;
// the whole number is no capture group of its own.
QString idNumberPattern();

// The first n UTF-16 units of text, one fewer when the cut would split a surrogate pair.
QString leftWhole(const QString &text, int n);

}  // namespace features
