#pragma once
#include <QTextEdit>

// A text edit that takes from one paste (Ctrl+V, the menu, a middle click, a drop) only text
// it lays out at once: whatever the clipboard holds (any program or web page can put text
// there), laying out tens of megabytes on the GUI thread held the window for seconds to
// minutes, deaf to everything, a stop signal included. A paste of more than kMaxPastedBytes,
// or with a line of more than kMaxLineLength characters, is refused whole, and pasteRefused()
// says why; typing and the program's own changes are not bound.
class BoundedPasteEdit : public QTextEdit {
    Q_OBJECT
public:
    // 64 KB of text in UTF-8 (some twenty pages): laid out within a tenth of a second as lines
    // on a machine busy five times over (2 MB took a second and a half).
    static constexpr qint64 kMaxPastedBytes = qint64(64) << 10;
    // A line is laid out whole: 16,384 characters of words took a tenth of a second on that
    // machine, 64 KB of them three tenths; and where no place to break a line comes, each place
    // to cut it is tried over again (200,000 such characters took four seconds, 2 MB minutes).
    static constexpr int kMaxLineLength = 16384;

    enum class Refusal { TooLarge, LongLine };

    using QTextEdit::QTextEdit;

signals:
    void pasteRefused(BoundedPasteEdit::Refusal why);

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

// Whether text holds more than limit bytes in UTF-8, told without converting it and without
// going further than the limit.
bool utf8LongerThan(const QString &text, qint64 limit);

// The length of text's longest line, in UTF-16 units.
int longestLine(const QString &text);
