#pragma once
#include "mainwindow/prompts/WindowPrompts.h"

class QWidget;

// The view's answers to the controller's questions: message boxes, file choices, the PDF
// page questions and the table preview, each a modal dialog on the main window.
class WindowDialogs : public WindowPrompts {
public:
    explicit WindowDialogs(QWidget *window) : window_(window) {}

    void message(Box kind, const QString &title, const QString &text) override;
    QStringList chooseFilesToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToOpen(const QString &caption, const QString &filter) override;
    QString chooseFileToSave(const QString &caption, const QString &proposed, const QString &filter) override;
    QString chooseFolder(const QString &caption, const QString &start) override;
    PageChoice askPdfPages(int pageCount) override;
    BatchChoice askBatchPages(int pdfCount, const QList<QPair<QString, int>> &rows) override;
    void showTablePreview(const QVector<QStringList> &grid, const QString &exportFolder) override;

private:
    QWidget *window_;
};
