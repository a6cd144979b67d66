#pragma once
#include "engine/OcrBlock.h"
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/flows/DocumentWork.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class DocumentFlows;
class SearchablePdfOutput;

// Which pages of a PDF the user asked for, as the PDF flow and the batch read the page text.

// Zero-based page indexes named by the user's text ("all", "1, 3-5", full-width commas),
// in the order written; pages outside 1..pageCount are dropped, repeats are kept.
QVector<int> parsePageSelection(const QString &text, int pageCount);
// Runs of equal neighbours collapsed into one entry, order kept.
QVector<int> collapseRepeatedPages(const QVector<int> &pages);
// Ascending, each page once.
QVector<int> sortedUniquePages(const QVector<int> &pages);

// Recognising the chosen pages of one PDF: the page question (a text that names no page ends
// the flow with "无效的页码输入"), the pages read and recognised on the pool, each auto-saved as it comes,
// then the combined text and, on request, the searchable PDF. One object per run, kept alive
// by the work it handed to the pool.
class PdfFlow : public std::enable_shared_from_this<PdfFlow> {
public:
    // Runs the flow for the PDF at path; returns once its pages are handed to the pool (or it
    // ended before that).
    static void run(const WindowParts &parts, DocumentFlows &steps, const QString &path);

private:
    PdfFlow(const WindowParts &parts, DocumentFlows &steps, const QString &path)
        : parts_(parts), steps_(steps), path_(path)
    {}
    // Once the document is opened (or not) and its pages counted.
    static void opened(const WindowParts &parts, DocumentFlows &steps, const QString &path,
                       const std::shared_ptr<PdfOpening> &document);
    // The questions; false when the flow ends there.
    bool ask(int pageCount);
    void start(DocumentWork work);
    void onStarted();
    void onDone(const PageDone &done);
    void finish();
    // The end: progress away, the failure said (when a page was read), the window free.
    void end();
    void show();

    WindowParts parts_;
    DocumentFlows &steps_;
    QString path_;
    QString base_;
    bool onePage_ = false;
    bool searchable_ = false;
    QVector<int> pages_;
    int position_ = 0;  // the selection's entries started so far
    bool anyRendered_ = false;
    bool autoSave_ = false;
    QString combined_;
    // The searchable PDF, written page by page on the worker, and how many pages it keeps.
    std::shared_ptr<SearchablePdfOutput> document_;
    int documentPages_ = 0;
    std::vector<OcrBlock> singleBlocks_;
    PageDone onlyPage_;  // the one-page branch's page
    QString failure_;
};
