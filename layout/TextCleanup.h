#pragma once
#include <QString>

// Repairs letters misread for digits (O/o -> 0, I/l/L -> 1, Z/z -> 2, S/s -> 5, B/b -> 8)
// inside runs that already hold a digit and are mostly digit-like, such as dates and
// codes; words without a digit are never touched. A run never crosses a line break.
QString fixDigitConfusions(const QString& text);

// Removes stray pipes read from the ruling of a table once a text is pipe-heavy and is not
// a real Markdown table, and tidies the blanks and empty lines they leave. Any other text
// comes back unchanged.
QString cleanTableText(const QString& text);
