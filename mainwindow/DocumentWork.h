#pragma once
#include "documents/PdfPageData.h"
#include "mainwindow/PageRecognition.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <string>

class EngineHolder;

// What the PDF and batch flows do off the GUI thread: one picture file, or the chosen pages
// of one PDF, read (rendered), recognised and prepared for the result one after another.
// Everything the GUI thread then does with a page (text, auto-save, the searchable PDF) it
// gets in a PageDone.
struct DocumentWork {
    QString path;
    bool pdf = false;
    QVector<int> pages;           // a PDF's zero-based pages, in the order to read them
    int dpi = 150;
    bool layoutMode = false;
    std::string strategy;
    bool keepPng = false;         // the PNG of the page as recognised comes back (auto-save)
    bool keepRecord = false;      // a searchable PDF page record comes back (with the PNG)
    bool stopAtFailure = false;   // a page the engine fails on ends the work
};

struct PageDone {
    enum Status { Recognised, NotRendered, Failed };
    Status status = Failed;
    int page = -1;          // the PDF page; -1 for a picture file
    PageOutcome outcome;    // text, blocks, error (not the picture: its PNG is below)
    QByteArray png;         // when asked for and recognised
    PdfPageData record;     // when asked for and recognised
};

// Called on the worker thread, in this order: opened once (false: the file could not be
// read or opened, and nothing follows), then started and done for each page.
struct WorkReport {
    std::function<void(bool opened)> opened;
    std::function<void(int page)> started;
    std::function<void(const PageDone &done)> done;
};

// Runs on the calling thread. stop is asked between pages and while a page is drawn; once
// it is set no further page is reported.
void runDocumentWork(const DocumentWork &work, EngineHolder &engine, const std::atomic<bool> &stop,
                     const WorkReport &report);
