#pragma once
#include <QString>

// The clean-ups of the result editor's "排版" menu, over plain text. "\s" in their patterns
// also matches line breaks, which several of them rely on.

// Every line trimmed at both ends; empty lines kept.
QString trimLines(const QString &text);
// Runs of blank lines shortened to one.
QString removeExtraBlankLines(const QString &text);
// Lines of a paragraph joined by one space; paragraphs stay one blank line apart.
QString mergeIntoParagraphs(const QString &text);
// A line break after each sentence mark (。！？；;!?), the blanks after it dropped. A run of
// marks and the closing quote or bracket after it stay on their line; existing line breaks
// stay.
QString breakAtPunctuation(const QString &text);
// Column gaps (two or more blanks, a bar with the blanks around it) turned into tabs.
QString tidyTableGaps(const QString &text);
// ASCII , ; : ? ! . turned into their full-width Chinese forms, no blank before them, where
// they punctuate Chinese: next to a Chinese character on their line (a number, an address or
// a file name just before the mark is looked past). Decimal points, thousands separators and
// times between digits, dots in a row, marks in Latin text ("No.", "e.g.") and marks inside
// web addresses, paths and file names ("https://a.org/中文.html", "报告.docx") stay; line
// breaks, indents and the final line break stay.
QString fixChinesePunctuation(const QString &text);
// The result of a clean-up of a selection, given back the line break the selection started
// or ended with, so that the text around it is not joined to it.
QString keepOuterLineBreaks(const QString &source, const QString &result);
// Spaces and tabs removed; line breaks kept.
QString removeSpaces(const QString &text);
