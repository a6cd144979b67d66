#pragma once
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/flows/BatchTranscript.h"
#include "mainwindow/flows/DocumentWork.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class FlowSteps;

// Recognising several images and PDFs in one run into one text: one question for the pages
// of every PDF, then all images and the chosen pages read one after another on the pool, each
// under a heading, each auto-saved as it comes, a searchable PDF per PDF on request, and
// every error as a line in the text. One object per run, kept alive by the work it handed to
// the pool.
class BatchFlow : public std::enable_shared_from_this<BatchFlow> {
public:
    // Runs the batch over two or more paths; returns once its first file is handed to the
    // pool (or it ended before that).
    static void run(const WindowParts &parts, FlowSteps &steps, const QStringList &paths);

private:
    BatchFlow(const WindowParts &parts, FlowSteps &steps) : parts_(parts), steps_(steps) {}
    // Once the questions are answered: the images, then the PDFs' chosen pages, read from
    // the documents opened to count them.
    static void start(const WindowParts &parts, FlowSteps &steps, const QStringList &images, const QStringList &pdfs,
                      const QMap<QString, std::shared_ptr<PdfOpening>> &documents,
                      const QMap<QString, QVector<int>> &batchPages, bool searchable);
    void next();

    WindowParts parts_;
    FlowSteps &steps_;
    std::shared_ptr<DocumentRun> run_;
    int total_ = 0;
    int counter_ = 0;  // items (images and pages) started so far
    bool searchable_ = false;
    bool autoSave_ = false;
    BatchTranscript transcript_;
    int documentPages_ = 0;  // pages in the searchable PDF of the PDF being read
};
