#pragma once
#include "mainwindow/prompts/CaptureSurface.h"
#include "mainwindow/prompts/WindowPrompts.h"

// What the controller's parts ask through: the view attached now, or, before a view is
// attached and after it has gone, the null answers ("cancelled", nothing shown).
class PromptsSwitch : public WindowPrompts, public CaptureSurface {
public:
    // Either may be null.
    void attach(WindowPrompts *prompts, CaptureSurface *surface);

    void message(Box kind, const QString &title, const QString &text) override;
    QStringList chooseFilesToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    PageChoice askPdfPages(int pageCount, const QString &previous) override;
    BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) override;
    void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) override;

    void hideForCapture() override;
    void returnFromCapture(bool activate) override;
    void openCaptureOverlay(const QPixmap &screen, bool freehand) override;
    void openWidgetPicker(bool wholeWindow) override;
    bool captureWindowOpen() const override;
    bool modalDialogOpen() const override;
    void showSticker(const QPixmap &image) override;

private:
    NullPrompts nullPrompts_;
    NullCaptureSurface nullSurface_;
    WindowPrompts *prompts_ = &nullPrompts_;
    CaptureSurface *surface_ = &nullSurface_;
};
