#pragma once
#include <QString>

// Repairs letters misread for digits (O/o -> 0, I/l/L -> 1, Z/z -> 2, S/s -> 5, B/b -> 8)
// inside numbers only: a number is digits, such letters and the marks - . , : ： / between
// them, with at least one real digit ("2O23-O1-O5", "1O：3O", "12O.5O"). A letter is repaired
// where it stands between two digits of its number; before the first digit or after the last
// only O and o are (the zeros of "1O：3O"), so "1990s", "10lb" and the plate "B12345" stay.
// A piece between marks or blanks that holds any other letter is a word and is never touched
// ("Hello", "AlphaBravo2041", "line888"; "No.2O19" repairs "2O19" only). The numbers of a
// run (ASCII letters, digits, marks and blanks, never a line break) must hold at least three
// digit-like characters together. The look-alike rules are the engine's (engine/Lookalikes.h),
// under the policy of a text of any reader.
QString fixDigitConfusions(const QString &text);

// Removes stray pipes read from the ruling of a table once a text is pipe-heavy and is not
// a real Markdown table, and tidies the blanks and empty lines they leave. Any other text
// comes back unchanged.
QString cleanTableText(const QString &text);
