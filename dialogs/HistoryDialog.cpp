/*
 * Shows the history entries in a five-column table and runs the buttons' actions on the current
 * row. Each refill reads the entries from the writer and keeps those whose preview matches the
 * search. It stores each kept entry's file position, time and content on its preview and time
 * items, and the actions read these back, so they act on the file's entry, not on a row number.
 * Thumbnails are asked for row by row and set through waitingRows when the cache signals them;
 * scrolling asks again for the visible rows. Every edit is followed by a refill.
 */
#include "dialogs/HistoryDialog.h"

#include "dialogs/DialogStyle.h"
#include "dialogs/ThumbnailCache.h"
#include "features/AutoSave.h"
#include "features/HistoryWriter.h"
#include "features/SaveFolder.h"
#include "layout/TableText.h"
#include "platform/DesktopOpener.h"
#include "platform/FileWriting.h"
#include "platform/PrivateFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Row height in pixels, also used as the step when estimating how many rows fit on screen at a
// refill.
constexpr int kRowHeight = 56;

QIcon previewIcon(const QImage &thumbnail)
{
    // A null thumbnail gives an empty icon, so the preview cell stays blank.
    return thumbnail.isNull() ? QIcon() : QIcon(QPixmap::fromImage(thumbnail));
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // Passes on writeReplacing's answer unchanged; false makes the export show a warning.
    return writeReplacing(path, bytes);
}

}  // namespace

// When no cache is passed in, the dialog makes one parented to itself. That cache is deleted with
// the dialog, so its thumbnails are not kept for the next opening.
HistoryDialog::HistoryDialog(QWidget *parent, const QString &autoSaveRoot, features::HistoryWriter &historyWriter,
                             ThumbnailCache *thumbnailCache)
    : QDialog(parent), root(autoSaveRoot), history(historyWriter), folder(historyWriter.folder()),
      thumbnails(thumbnailCache ? thumbnailCache : new ThumbnailCache(this))
{
    // The default chooser. setSaveFileChooser can replace it, e.g. with one that returns a fixed
    // path without showing any dialog.
    chooseSaveFile = [](QWidget *p, const QString &caption, const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(p, caption, proposed, filter);
    };

    setWindowTitle(QStringLiteral("识别历史"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setStyleSheet(dialogStyleSheet());
    resize(820, 500);

    auto *layout = new QVBoxLayout(this);
    search = new QLineEdit(this);
    search->setPlaceholderText(QStringLiteral("搜索历史内容..."));
    layout->addWidget(search);

    // Columns: 0 preview icon, 1 favourite star, 2 time (kDataColumn), 3 preview text, 4 path of
    // the saved text file. Only column 3 stretches; the others keep the widths set below.
    table = new QTableWidget(0, 5, this);
    table->setHorizontalHeaderLabels({QStringLiteral("预览"), QStringLiteral("收藏"), QStringLiteral("时间"),
                                      QStringLiteral("内容"), QStringLiteral("文本文件")});
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setIconSize(ThumbnailCache::thumbnailSize());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are read-only because the table only mirrors the writer's entries and is rebuilt at
    // each refill.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Interactive);
    table->setColumnWidth(0, 72);
    table->setColumnWidth(1, 54);
    table->setColumnWidth(2, 145);
    table->setColumnWidth(4, 240);
    layout->addWidget(table, 1);

    auto *buttons = new QHBoxLayout;
    // Makes a button that calls the given member function when clicked, and appends it to the
    // button row in call order.
    const auto addButton = [this, buttons](const QString &text, void (HistoryDialog::*action)()) {
        auto *button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("复制"), &HistoryDialog::copySelected);
    addButton(QStringLiteral("收藏/取消"), &HistoryDialog::toggleFavorite);
    addButton(QStringLiteral("导出选中"), &HistoryDialog::exportSelected);
    addButton(QStringLiteral("打开目录"), &HistoryDialog::openFolder);
    addButton(QStringLiteral("删除选中"), &HistoryDialog::deleteSelected);
    addButton(QStringLiteral("清空历史"), &HistoryDialog::clearHistory);
    buttons->addStretch();
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // Each change to the search text refills the whole table from the writer.
    connect(search, &QLineEdit::textChanged, this, &HistoryDialog::reloadHistoryTable);
    connect(thumbnails, &ThumbnailCache::ready, this, &HistoryDialog::thumbnailReady);
    // Scrolling can bring rows into view whose thumbnails were asked for at the lower priority.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryDialog::hurryVisibleThumbnails);
    // This first fill runs before the dialog is shown and laid out, which is why onScreen below
    // also looks at the dialog's height.
    reloadHistoryTable();
}

void HistoryDialog::reloadHistoryTable()
{
    QJsonArray entries;
    // Indices into this array are the file positions that the actions hand back to the writer.
    history.read(entries);
    const QString filter = search->text().trimmed();
    QVector<int> positions;
    for (int i = 0; i < entries.size(); ++i) {
        const QString preview = entries.at(i).toObject().value(QStringLiteral("preview")).toString();
        // Only the preview is searched, case-insensitively, with the search text trimmed: "  abc "
        // finds "xABCx". An empty search keeps every entry.
        if (filter.isEmpty() || preview.contains(filter, Qt::CaseInsensitive))
            positions.append(i);
    }

    // Sized once and filled with updates off: row by row, the table would lay itself out again
    // for each one.
    table->setUpdatesEnabled(false);
    // Setting the count to zero first drops every item of the previous fill before the new rows
    // are sized.
    table->setRowCount(0);
    table->setRowCount(positions.size());
    // The previous fill's rows are gone, so what they waited for is dropped too. A thumbnail that
    // arrives for them later finds no list.
    waitingRows.clear();
    // Rows the dialog shows before any scrolling; the viewport has no height of its own until
    // the dialog is laid out.
    const int onScreen = qMax(table->viewport()->height(), height()) / kRowHeight + 1;
    for (int row = 0; row < positions.size(); ++row) {
        const int i = positions.at(row);
        const QJsonObject entry = entries.at(i).toObject();
        const QString content = entry.value(QStringLiteral("content")).toString();
        const QString time = entry.value(QStringLiteral("time")).toString();
        const QString picture = entry.value(QStringLiteral("image")).toString();

        auto *icon = new QTableWidgetItem;
        icon->setData(kPictureRole, picture);
        // An entry that is not a favourite gets an empty star cell, not a missing item.
        auto *star =
            new QTableWidgetItem(entry.value(QStringLiteral("favorite")).toBool() ? QStringLiteral("★") : QString());
        star->setTextAlignment(Qt::AlignCenter);
        auto *timeItem = new QTableWidgetItem(time);
        for (QTableWidgetItem *item : {icon, timeItem}) {
            // Both the preview item and the time item carry the entry's data; the actions read it
            // from the time item (kDataColumn).
            item->setData(kPositionRole, i);
            item->setData(kContentRole, content);
            item->setData(kTimeRole, time);
        }
        table->setItem(row, 0, icon);
        table->setItem(row, 1, star);
        table->setItem(row, 2, timeItem);
        table->setItem(row, 3, new QTableWidgetItem(entry.value(QStringLiteral("preview")).toString()));
        table->setItem(row, 4, new QTableWidgetItem(entry.value(QStringLiteral("text")).toString()));
        // Rows whose entries name the same picture are all listed under that picture.
        showThumbnail(row, picture, row < onScreen);
    }
    table->setUpdatesEnabled(true);
}

void HistoryDialog::showThumbnail(int row, const QString &picture, bool onScreen)
{
    QImage thumbnail;
    // lookup returns true at once when the thumbnail is already made. Otherwise the row is listed
    // under its picture and gets its icon from thumbnailReady.
    if (thumbnails->lookup(picture, &thumbnail,
                           onScreen ? ThumbnailCache::Priority::Soon : ThumbnailCache::Priority::Later))
        table->item(row, 0)->setIcon(previewIcon(thumbnail));
    else
        waitingRows[picture].append(row);
}

void HistoryDialog::thumbnailReady(const QString &picture, const QImage &thumbnail)
{
    // take removes the picture's list, so a second ready signal for the same picture changes
    // nothing. Pictures that no row here waits for are ignored.
    const QVector<int> rows = waitingRows.take(picture);
    if (rows.isEmpty())
        return;
    const QIcon icon = previewIcon(thumbnail);
    for (int row : rows) {
        // Rows are made anew at every refill, which also forgets what they waited for.
        if (QTableWidgetItem *item = table->item(row, 0))
            item->setIcon(icon);
    }
}

void HistoryDialog::hurryVisibleThumbnails()
{
    // When nothing is waiting, this returns before any lookup.
    if (waitingRows.isEmpty())
        return;
    // rowAt gives -1 where there is no row, so first is -1 only for an empty table.
    const int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    if (first < 0)
        return;
    // last is -1 when the rows end above the viewport's bottom, e.g. 3 rows of 56 px in a 300 px
    // viewport; the loop then runs to the last row.
    if (last < 0)
        last = table->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        const QString picture = item ? item->data(kPictureRole).toString() : QString();
        QImage thumbnail;
        // Asks the cache again at Soon priority for each visible row still waiting. A thumbnail
        // that is already made is set at once through thumbnailReady, which also removes its list.
        if (waitingRows.contains(picture) && thumbnails->lookup(picture, &thumbnail, ThumbnailCache::Priority::Soon))
            thumbnailReady(picture, thumbnail);
    }
}

int HistoryDialog::currentHistoryIndex() const
{
    const int row = table->currentRow();
    if (row < 0)
        return -1;
    // The position comes from the time item; a row without one counts as no selection.
    const QTableWidgetItem *item = table->item(row, kDataColumn);
    return item ? item->data(kPositionRole).toInt() : -1;
}

features::HistoryStore::EntryRef HistoryDialog::currentEntry() const
{
    // The time and content sent to the writer along with the position are taken from the same row.
    features::HistoryStore::EntryRef entry;
    entry.position = currentHistoryIndex();
    // With no current row, the returned entry keeps position -1 and an empty time and content.
    if (entry.position < 0)
        return entry;
    const QTableWidgetItem *item = table->item(table->currentRow(), kDataColumn);
    entry.time = item->data(kTimeRole).toString();
    entry.content = item->data(kContentRole).toString();
    return entry;
}

bool HistoryDialog::currentText(QString &text) const
{
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, kDataColumn))
        return false;
    // Column 4 holds the path of the entry's saved text file, whose bytes are read as UTF-8.
    const QTableWidgetItem *pathItem = table->item(row, 4);
    const QString path = pathItem ? pathItem->text() : QString();
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            text = QString::fromUtf8(file.readAll());
            return true;
        }
    }
    // Without a path, or when the file cannot be opened, the stored content is used instead. That
    // content may be empty, and the method still returns true.
    text = table->item(row, kDataColumn)->data(kContentRole).toString();
    return true;
}

void HistoryDialog::copySelected()
{
    QString text;
    if (!currentText(text))
        return;
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void HistoryDialog::toggleFavorite()
{
    if (currentHistoryIndex() < 0)
        return;
    // The writer gets the entry as the row showed it. The refill then shows the star as the writer
    // now has it, queued changes included.
    history.toggleFavorite(currentEntry());
    reloadHistoryTable();
}

void HistoryDialog::deleteSelected()
{
    if (currentHistoryIndex() < 0)
        return;
    // After the refill, the removed entry has no row and the remaining rows carry their positions
    // as the writer now has them.
    history.remove(currentEntry());
    reloadHistoryTable();
}

void HistoryDialog::exportSelected()
{
    QString text;
    // An empty text, whether from an empty file or from empty stored content, gives no export.
    if (!currentText(text) || text.isEmpty())
        return;
    const QString proposed =
        root + QLatin1Char('/') + features::makeBaseName(QStringLiteral("历史记录")) + QStringLiteral(".txt");
    const QString title = QStringLiteral("导出历史记录");
    const QString path = chooseSaveFile(this, title, features::writableSaveProposal(proposed),
                                        QStringLiteral("文本文件 (*.txt);;Markdown (*.md);;CSV/Excel (*.csv)"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    // The format follows the chosen path's suffix, not the filter picked: "a.CSV" gives CSV, while
    // "a" or "a.log" give plain text. Every format is written as UTF-8.
    if (path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
        bytes = textToMarkdownTable(text).toUtf8();
    else if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        bytes = textToCsv(text).toUtf8();
    else
        bytes = text.toUtf8();
    // A written file is its own answer; one that could not be written must not pass for one.
    if (!writeBytes(path, bytes))
        QMessageBox::warning(this, title, QStringLiteral("无法写入文件：\n") + QDir::toNativeSeparators(path),
                             QMessageBox::Ok);
}

void HistoryDialog::openFolder()
{
    // Made on first use; one that cannot be made is reported as missing. On failure the user
    // gets the folder to open by hand, and why the desktop could not.
    makePrivatePath(folder);
    openFolderOnDesktop(folder, this, [this](const OpenOutcome &outcome) {
        if (!outcome.opened)
            QMessageBox::warning(this, QStringLiteral("打开目录"),
                                 QStringLiteral("无法打开目录：\n") + QDir::toNativeSeparators(folder) +
                                     QLatin1Char('\n') + outcome.reason,
                                 QMessageBox::Ok);
        emit folderOpenAnswered(outcome.opened);
    });
}

void HistoryDialog::clearHistory()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("清空历史"), QStringLiteral("确定删除全部识别历史吗？"),
                    QMessageBox::NoButton, this);
    QPushButton *yes = box.addButton(QStringLiteral("确定"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::NoRole);
    box.exec();
    // Only a click on "确定" clears the history; any other way of closing the box leaves it as it
    // is.
    if (box.clickedButton() != yes)
        return;
    history.clear();
    reloadHistoryTable();
}
