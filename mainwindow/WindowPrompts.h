#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

// What the window's controller needs from the screen: questions only the user can answer,
// boxes the user must see, and the capture windows. The main window answers with dialogs
// and widgets; without a view (tests, a controller on its own) NullPrompts answers every
// question with "cancelled" and shows nothing.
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
        QString selection;      // the page text as typed ("all", "1, 3-5"); one-page PDFs: empty
        bool searchable = false;
    };
    // A PDF of one page: recognise it? Of several: which pages? previous: the text the user
    // gave last time, when it named no page and is asked for again.
    virtual PageChoice askPdfPages(int pageCount, const QString &previous) = 0;
    // One row per PDF (path, page count) that opened; the answer maps each path to its text.
    struct BatchChoice {
        bool accepted = false;
        bool searchable = false;
        QMap<QString, QString> selections;
    };
    virtual BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) = 0;

    // A recognised table for checking and exporting (modal).
    virtual void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) = 0;

    // Capture: the window steps aside while the screen is grabbed and comes back after.
    virtual void hideForCapture() = 0;
    virtual void returnFromCapture(bool activate) = 0;
    // The selection overlay over a grabbed screen, or the window picker; their answers come
    // back through the controller's capture slots.
    virtual void openCaptureOverlay(const QPixmap &screen, bool freehand) = 0;
    virtual void openWidgetPicker(const QString &mode) = 0;
    // An overlay, a picker or a modal dialog is open.
    virtual bool captureWindowOpen() const = 0;
    virtual void showSticker(const QPixmap &image) = 0;
};

class NullPrompts : public WindowPrompts {
public:
    void message(Box, const QString &, const QString &) override {}
    QStringList chooseFilesToOpen(const QString &, const QString &) override { return {}; }
    QString chooseFileToOpen(const QString &, const QString &) override { return {}; }
    QString chooseFileToSave(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    PageChoice askPdfPages(int, const QString &) override { return {}; }
    BatchChoice askBatchPages(int, const QList<QPair<QString, int>> &) override { return {}; }
    void showTablePreview(const QVector<QStringList> &, const QString &) override {}
    void hideForCapture() override {}
    void returnFromCapture(bool) override {}
    void openCaptureOverlay(const QPixmap &, bool) override {}
    void openWidgetPicker(const QString &) override {}
    bool captureWindowOpen() const override { return false; }
    void showSticker(const QPixmap &) override {}
};
