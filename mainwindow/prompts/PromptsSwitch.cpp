/*
 * Forwards every prompt and capture call to whichever view is attached now. When no view is
 * attached, the calls go to null objects held as members, which cancel every question and show
 * nothing. attach switches both targets at once, so callers never need to check whether a view
 * exists before they ask or open anything.
 */
#include "mainwindow/prompts/PromptsSwitch.h"

void PromptsSwitch::attach(WindowPrompts *prompts, CaptureSurface *surface)
{
    // A null argument falls back to the member null object instead of being stored, so each
    // forwarding method can use its pointer without a check. attach(nullptr, nullptr) returns both
    // targets to the null answers.
    prompts_ = prompts ? prompts : &nullPrompts_;
    surface_ = surface ? surface : &nullSurface_;
}

void PromptsSwitch::message(Box kind, const QString &title, const QString &text)
{
    prompts_->message(kind, title, text);
}

QStringList PromptsSwitch::chooseFilesToOpen(const QString &caption, const QString &filter)
{
    return prompts_->chooseFilesToOpen(caption, filter);
}

QString PromptsSwitch::chooseFileToOpen(const QString &caption, const QString &filter)
{
    return prompts_->chooseFileToOpen(caption, filter);
}

QString PromptsSwitch::chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter)
{
    return prompts_->chooseFileToSave(caption, proposed, filter);
}

QString PromptsSwitch::chooseFolder(const QString &caption, const QString &start)
{
    return prompts_->chooseFolder(caption, start);
}

WindowPrompts::PageChoice PromptsSwitch::askPdfPages(int pageCount, const QString &previous)
{
    return prompts_->askPdfPages(pageCount, previous);
}

WindowPrompts::BatchChoice PromptsSwitch::askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows)
{
    return prompts_->askBatchPages(pdfCount, rows);
}

void PromptsSwitch::showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder)
{
    prompts_->showTablePreview(grid, exportFolder);
}

void PromptsSwitch::hideForCapture()
{
    surface_->hideForCapture();
}

void PromptsSwitch::returnFromCapture(bool activate)
{
    surface_->returnFromCapture(activate);
}

void PromptsSwitch::openCaptureOverlay(const QPixmap &screen, bool freehand)
{
    surface_->openCaptureOverlay(screen, freehand);
}

void PromptsSwitch::openWidgetPicker(bool wholeWindow)
{
    surface_->openWidgetPicker(wholeWindow);
}

bool PromptsSwitch::captureWindowOpen() const
{
    // With no surface attached the answer is false, so no overlay or picker counts as open.
    return surface_->captureWindowOpen();
}

bool PromptsSwitch::modalDialogOpen() const
{
    return surface_->modalDialogOpen();
}

void PromptsSwitch::showSticker(const QPixmap &image)
{
    surface_->showSticker(image);
}
