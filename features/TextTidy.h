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
// A line break after each sentence mark (。！？；;!?), the blanks after it dropped.
QString breakAtPunctuation(const QString &text);
// Column gaps (two or more blanks, a bar with the blanks around it) turned into tabs.
QString tidyTableGaps(const QString &text);
// ASCII , ; : ? ! . turned into their full-width Chinese forms, no blank before them.
QString fixChinesePunctuation(const QString &text);
// Spaces and tabs removed; line breaks kept.
QString removeSpaces(const QString &text);
