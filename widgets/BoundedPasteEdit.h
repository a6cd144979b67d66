#pragma once
#include <QTextEdit>

// A text edit that takes no more than kMaxPastedBytes of text from one paste (Ctrl+V, the
// menu, a middle click, a drop): whatever the clipboard holds (any program or web page can put
// text there), laying out tens of megabytes on the GUI thread held the window for seconds to
// minutes, deaf to everything, a stop signal included. A larger paste is refused whole, and
// pasteRefused() says so; typing and the program's own changes are not bound.
class BoundedPasteEdit : public QTextEdit {
    Q_OBJECT
public:
    // 2 MB of text in UTF-8: some hundred thousand lines, laid out in a fraction of a second.
    static constexpr qint64 kMaxPastedBytes = qint64(2) << 20;

    using QTextEdit::QTextEdit;

signals:
    void pasteRefused();

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

// Whether text holds more than limit bytes in UTF-8, told without converting it and without
// going further than the limit.
bool utf8LongerThan(const QString &text, qint64 limit);
