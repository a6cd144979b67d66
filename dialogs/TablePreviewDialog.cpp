#include "dialogs/TablePreviewDialog.h"

#include "documents/OfficeWriters.h"
#include "features/AutoSave.h"
#include "features/SaveFolder.h"
#include "layout/TableText.h"
#include "platform/FileWriting.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

QVector<QStringList> tableWidgetRows(const QTableWidget *table)
{
    QVector<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem *item = table->item(r, c);
            cells << (item ? item->text() : QString());
        }
        rows << cells;
    }
    return rows;
}

QString tableWidgetText(const QTableWidget *table)
{
    QStringList lines;
    for (const QStringList &row : tableWidgetRows(table))
        lines << row.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

TablePreviewDialog::TablePreviewDialog(const QVector<QStringList> &grid, const QString &exportFolder, QWidget *parent)
    : QDialog(parent), exportFolder_(exportFolder)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("表格识别预览"));
    resize(760, 500);

    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("可检查识别出的表格结构，单元格支持双击修改。"));
    hint->setStyleSheet(QStringLiteral("color:#555;font-size:12px;"));
    layout->addWidget(hint);

    int columns = 1;
    for (const QStringList &row : grid)
        columns = std::max(columns, int(row.size()));
    table_ = new QTableWidget(grid.size(), columns);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setAlternatingRowColors(true);
    for (int r = 0; r < grid.size(); ++r)
        for (int c = 0; c < columns; ++c)
            table_->setItem(r, c, new QTableWidgetItem(grid[r].value(c)));
    layout->addWidget(table_, 1);

    auto *buttons = new QHBoxLayout;
    auto addButton = [&](const QString &text, void (TablePreviewDialog::*action)()) {
        auto *button = new QPushButton(text);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("复制表格"), &TablePreviewDialog::copyTable);
    addButton(QStringLiteral("导出 CSV"), &TablePreviewDialog::exportCsv);
    addButton(QStringLiteral("导出 DOCX"), &TablePreviewDialog::exportDocx);
    addButton(QStringLiteral("导出 XLSX"), &TablePreviewDialog::exportXlsx);
    buttons->addStretch();
    addButton(QStringLiteral("关闭"), &QDialog::accept);
    layout->addLayout(buttons);
}

void TablePreviewDialog::copyTable()
{
    QApplication::clipboard()->setText(tableWidgetText(table_));
}

QString TablePreviewDialog::askFile(const QString &caption, const QString &suffix, const QString &filter)
{
    QString proposed = features::writableSaveProposal(exportFolder_ + QLatin1Char('/') +
                                                      features::makeBaseName(QStringLiteral("表格识别")) + suffix);
    for (;;) {
        // With the default suffix the dialog adds it to a bare name itself, before it asks
        // whether to replace an existing file: it asks about the file that is written.
        QFileDialog dialog(this, caption, proposed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix.mid(1));
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        QString path = dialog.selectedFiles().value(0);
        if (path.isEmpty() || path.endsWith(suffix, Qt::CaseInsensitive))
            return path;
        // A name with a dot of its own ("表格.v2") gets no default suffix, and a desktop's
        // own dialog may not add it: the dialog confirmed another file than the one written.
        path += suffix;
        if (!QFileInfo::exists(path))
            return path;
        QMessageBox box(QMessageBox::Warning, caption,
                        QStringLiteral("%1 已存在。\n要替换它吗？").arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton, this);
        QPushButton *replace = box.addButton(QStringLiteral("替换"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QStringLiteral("重新选择"), QMessageBox::RejectRole));
        box.exec();
        if (box.clickedButton() == replace)
            return path;
        proposed = path;
    }
}

void TablePreviewDialog::report(const QString &caption, bool written)
{
    if (written)
        QMessageBox::information(this, caption, QStringLiteral("已导出。"), QMessageBox::Ok);
    else
        QMessageBox::warning(this, caption, QStringLiteral("无法写入文件。"), QMessageBox::Ok);
}

void TablePreviewDialog::exportCsv()
{
    const QString caption = QStringLiteral("导出 CSV");
    const QString path = askFile(caption, QStringLiteral(".csv"), QStringLiteral("CSV/Excel (*.csv)"));
    if (path.isEmpty())
        return;
    // From the cells, as DOCX and XLSX: the table's text would be split again at blanks and
    // pipes inside cells. Binary on purpose: the rows already end in CR LF. The file is
    // renamed into place only when every byte was written, so a failure is reported and
    // never leaves half a file.
    report(caption, writeReplacing(path, rowsToCsv(tableWidgetRows(table_)).toUtf8()));
}

void TablePreviewDialog::exportDocx()
{
    const QString caption = QStringLiteral("导出 DOCX");
    const QString path = askFile(caption, QStringLiteral(".docx"), QStringLiteral("Word 表格 (*.docx)"));
    if (path.isEmpty())
        return;
    report(caption, writeDocx(path, tableWidgetRows(table_)));
}

void TablePreviewDialog::exportXlsx()
{
    const QString caption = QStringLiteral("导出 XLSX");
    const QString path = askFile(caption, QStringLiteral(".xlsx"), QStringLiteral("Excel 表格 (*.xlsx)"));
    if (path.isEmpty())
        return;
    report(caption, writeXlsx(path, tableWidgetRows(table_)));
}
