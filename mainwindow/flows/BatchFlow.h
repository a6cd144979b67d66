#pragma once
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/flows/DocumentWork.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class DocumentFlows;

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

// Recognising several images and PDFs in one run into one text: one question for the pages
// of every PDF, then all images and the chosen pages read one after another on the pool, each
// under a heading, each auto-saved as it comes, a searchable PDF per PDF on request, and
// every error as a line in the text. One object per run, kept alive by the work it handed to
// the pool.
class BatchFlow : public std::enable_shared_from_this<BatchFlow> {
public:
    // Runs the batch over two or more paths; returns once its first file is handed to the
    // pool (or it ended before that).
    static void run(const WindowParts &parts, DocumentFlows &steps, const QStringList &paths);

private:
    BatchFlow(const WindowParts &parts, DocumentFlows &steps) : parts_(parts), steps_(steps) {}
    // Once the questions are answered: the images, then the PDFs' chosen pages, read from
    // the documents opened to count them.
    static void start(const WindowParts &parts, DocumentFlows &steps, const QStringList &images,
                      const QStringList &pdfs, const QMap<QString, std::shared_ptr<PdfOpening>> &documents,
                      const QMap<QString, QVector<int>> &batchPages, bool searchable);
    void next();

    WindowParts parts_;
    DocumentFlows &steps_;
    std::shared_ptr<DocumentRun> run_;
    int total_ = 0;
    int counter_ = 0;  // items (images and pages) started so far
    bool searchable_ = false;
    bool autoSave_ = false;
    BatchTranscript transcript_;
    int documentPages_ = 0;  // pages in the searchable PDF of the PDF being read
};
