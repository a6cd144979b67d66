#pragma once
#include <QTextEdit>

// A text edit that takes from one paste (Ctrl+V, the menu, a middle click, a drop) only text
// it lays out at once: whatever the clipboard holds (any program or web page can put text
// there), laying out tens of megabytes on the GUI thread held the window for seconds to
// minutes, deaf to everything, a stop signal included. A paste of more than kMaxPastedBytes,
// or with a run of more than kMaxUnbrokenRun characters where no line may break, is refused
// whole, and pasteRefused() says why; typing and the program's own changes are not bound.
class BoundedPasteEdit : public QTextEdit {
    Q_OBJECT
public:
    // 64 KB of text in UTF-8 (some twenty pages): laid out within a tenth of a second as lines,
    // a fifth as one line of words, on a machine busy five times over (2 MB took a second and a
    // half as lines, minutes as one line without a space).
    static constexpr qint64 kMaxPastedBytes = qint64(64) << 10;
    // Where no line may break, the layout tries each place to cut the run over again: 16,384
    // characters take some 50 ms, 200,000 of them four seconds.
    static constexpr int kMaxUnbrokenRun = 16384;

    enum class Refusal { TooLarge, UnbrokenRun };

    using QTextEdit::QTextEdit;

signals:
    void pasteRefused(BoundedPasteEdit::Refusal why);

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

// Whether text holds more than limit bytes in UTF-8, told without converting it and without
// going further than the limit.
bool utf8LongerThan(const QString &text, qint64 limit);

// The longest run of characters in text between two places a line may break (a line break
// counts as one), told as Qt's layout finds them.
int longestUnbrokenRun(const QString &text);
