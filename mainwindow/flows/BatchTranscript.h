#pragma once
#include <QString>

struct PageDone;

// The one text a batch shows at its end, built as its files are read: a heading for each
// file, a marker for each PDF page, and every error as a line of its own where it happened
// (a batch reports in its text, never in boxes).
class BatchTranscript {
public:
    // The file read next: its heading and its error lines name it.
    void beginFile(const QString &name, bool pdf);
    // Whether the file could be read at all; a PDF's heading comes once it opened.
    void opened(bool ok);
    // A picture or a PDF page as it came back: its text under its heading or marker, or why
    // it gave none.
    void page(const PageDone &done);
    // A line of the batch's own, such as what became of a searchable PDF.
    void append(const QString &line) { text_ += line; }

    const QString &text() const { return text_; }

private:
    QString name_;
    bool pdf_ = false;
    QString text_;
};
