/*
 * Answers the controller's prompt interface with modal Qt dialogs parented to the main window.
 * Each call blocks until the user answers, then returns the answer in the interface's own types.
 * The PDF page questions are forwarded to the dialog functions, and their answers are copied field
 * by field into PageChoice and BatchChoice.
 */
#include "mainwindow/view/WindowDialogs.h"

#include "dialogs/PdfPageDialogs.h"
#include "dialogs/TablePreviewDialog.h"

#include <QFileDialog>
#include <QMessageBox>

void WindowDialogs::message(Box kind, const QString &title, const QString &text)
{
    // Each kind offers only an Ok button, and the button pressed is not reported back.
    switch (kind) {
    case Box::Information:
        QMessageBox::information(window_, title, text, QMessageBox::Ok);
        break;
    case Box::Warning:
        QMessageBox::warning(window_, title, text, QMessageBox::Ok);
        break;
    case Box::Critical:
        QMessageBox::critical(window_, title, text, QMessageBox::Ok);
        break;
    }
}

QStringList WindowDialogs::chooseFilesToOpen(const QString &caption, const QString &filter)
{
    // A cancelled dialog gives an empty list here, and an empty string from the single-choice
    // variants below.
    return QFileDialog::getOpenFileNames(window_, caption, QString(), filter);
}

QString WindowDialogs::chooseFileToOpen(const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(window_, caption, QString(), filter);
}

QString WindowDialogs::chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter)
{
    return QFileDialog::getSaveFileName(window_, caption, proposed, filter);
}

QString WindowDialogs::chooseFolder(const QString &caption, const QString &start)
{
    return QFileDialog::getExistingDirectory(window_, caption, start, QFileDialog::ShowDirsOnly);
}

WindowPrompts::PageChoice WindowDialogs::askPdfPages(int pageCount)
{
    // The leading :: reaches the free function of the same name. Without it, the call would
    // resolve to this member and call itself.
    const PdfPagesAnswer answer = ::askPdfPages(window_, pageCount);
    return {answer.accepted, answer.selection, answer.searchable};
}

WindowPrompts::BatchChoice WindowDialogs::askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows)
{
    const BatchPagesAnswer answer = askBatchPdfPages(window_, pdfCount, rows);
    return {answer.accepted, answer.searchable, answer.selections};
}

void WindowDialogs::showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder)
{
    // exec() runs the dialog's own event loop, so this returns only after the dialog closes. The
    // dialog lives on the stack for that whole time.
    TablePreviewDialog dialog(grid, exportFolder, window_);
    dialog.exec();
}
