#pragma once
#include "mainwindow/prompts/CaptureSurface.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What the window's controller asks of the screen: questions only the user can answer and
// boxes the user must see. The main window answers with dialogs; without a view (tests, a
// controller on its own) NullPrompts answers every question with "cancelled" and shows
// nothing.
class WindowPrompts {
public:
    virtual ~WindowPrompts() = default;

    enum class Box { Information, Warning, Critical };
    // A modal box with an OK button.
    virtual void message(Box kind, const QString &title, const QString &text) = 0;

    // File choices; empty when cancelled.
    virtual QStringList chooseFilesToOpen(const QString &caption, const QString &filter) = 0;
    virtual QString chooseFileToOpen(const QString &caption, const QString &filter) = 0;
    virtual QString chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter) = 0;
    virtual QString chooseFolder(const QString &caption, const QString &start) = 0;

    // The PDF flows' questions.
    struct PageChoice {
        bool accepted = false;
        QString selection;  // the page text as typed ("all", "1, 3-5"); one-page PDFs: empty
        bool searchable = false;
    };
    // A PDF of one page: recognise it? Of several: which pages?
    virtual PageChoice askPdfPages(int pageCount) = 0;
    // One row per PDF (path, page count) that opened; the answer maps each path to its text.
    struct BatchChoice {
        bool accepted = false;
        bool searchable = false;
        QMap<QString, QString> selections;
    };
    virtual BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) = 0;

    // A recognised table for checking and exporting (modal).
    virtual void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) = 0;
};

class NullPrompts : public WindowPrompts {
public:
    void message(Box, const QString &, const QString &) override {}
    QStringList chooseFilesToOpen(const QString &, const QString &) override { return {}; }
    QString chooseFileToOpen(const QString &, const QString &) override { return {}; }
    QString chooseFileToSave(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    PageChoice askPdfPages(int) override { return {}; }
    BatchChoice askBatchPages(int, const QList<QPair<QString, int>> &) override { return {}; }
    void showTablePreview(const QVector<QStringList> &, const QString &) override {}
};

// The view the controller's parts ask and open windows through. The view attaches its dialogs
// and capture windows once it is built and detaches them as it goes; before and after, every
// question is cancelled and nothing is shown. The parts hold this link, not the view, so
// each call reaches whichever view is attached now.
class AttachedView {
public:
    // Either may be null.
    void attach(WindowPrompts *prompts, CaptureSurface *surface)
    {
        prompts_ = prompts ? prompts : &nullPrompts_;
        surface_ = surface ? surface : &nullSurface_;
    }
    WindowPrompts &prompts() const { return *prompts_; }
    CaptureSurface &surface() const { return *surface_; }

private:
    NullPrompts nullPrompts_;
    NullCaptureSurface nullSurface_;
    WindowPrompts *prompts_ = &nullPrompts_;
    CaptureSurface *surface_ = &nullSurface_;
};
