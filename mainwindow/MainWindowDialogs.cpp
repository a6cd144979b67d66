#include "mainwindow/MainWindow.h"

#include "dialogs/HistoryDialog.h"
#include "dialogs/ResultTextMenu.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/TablePreviewDialog.h"
#include "documents/OfficeWriters.h"
#include "features/AutoSave.h"
#include "features/HistoryPaths.h"
#include "features/ResultExport.h"
#include "features/SaveFolder.h"
#include "features/TypeDetection.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextEdit>
#include <QTextStream>

// The window opens its dialogs and menus here; what they do lives in dialogs/.

void MainWindow::showHistoryDialog()
{
    HistoryDialog dialog(this, features::autoSaveRoot(options.auto_save_path), historyDir());
    dialog.exec();
}

void MainWindow::openSettingsDialog()
{
    SettingsDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        dialog.apply();
}

void MainWindow::showTablePreview(const QVector<QStringList> &grid)
{
    TablePreviewDialog dialog(grid, features::autoSaveRoot(options.auto_save_path), this);
    dialog.exec();
}

void MainWindow::onResultTextContextMenu(const QPoint &pos)
{
    ResultTextMenu(resultEdit, this).exec(resultEdit->viewport()->mapToGlobal(pos));
}

void MainWindow::onExportClicked()
{
    // Every box of the export is named after the action, like its save dialog, and says
    // which file it is about.
    const QString title = QStringLiteral("导出识别结果");
    const QString text = resultEdit ? resultEdit->toPlainText() : QString();
    if (text.trimmed().isEmpty()) {
        QMessageBox::information(this, title, QStringLiteral("当前没有可导出的识别结果。"), QMessageBox::Ok);
        return;
    }
    const QString format = preferredExportFormat(options.default_export_format);
    const QString proposed = features::autoSaveRoot(options.auto_save_path) + QLatin1Char('/')
                             + features::makeBaseName(features::suggestBaseName(text, lastBlocks, QStringLiteral("OCR")))
                             + QLatin1Char('.') + format;
    const QString path = QFileDialog::getSaveFileName(this, title, features::writableSaveProposal(proposed),
                                                      exportFilterList(format));
    if (path.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(path);

    const bool xlsx = path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    if (xlsx || path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive)) {
        const QVector<QStringList> rows = exportTableRows(lastBlocks, text);
        if (rows.isEmpty()) {
            QMessageBox::warning(this, title, QStringLiteral("当前结果没有可还原的表格结构。"), QMessageBox::Ok);
            return;
        }
        if (xlsx ? writeXlsx(path, rows) : writeDocx(path, rows))
            QMessageBox::information(this, title, QStringLiteral("已导出表格文件：\n") + shown, QMessageBox::Ok);
        else
            QMessageBox::warning(this, title, QStringLiteral("无法写入表格文件：\n") + shown, QMessageBox::Ok);
        return;
    }

    // CSV rows already end in CR LF and must not get a second line-end translation.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    QSaveFile file(path);
    if (!file.open(csv ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, title, QStringLiteral("无法写入文件：\n") + shown, QMessageBox::Ok);
        return;
    }
    {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        stream << exportTextContent(path, text);
        stream.flush();
    }
    // The file replaces the old one only when every byte got there; a full disk is an
    // error, not an export.
    if (!file.commit()) {
        QMessageBox::warning(this, title, QStringLiteral("无法写入文件：\n") + shown, QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, title, QStringLiteral("已导出：\n") + shown, QMessageBox::Ok);
}
