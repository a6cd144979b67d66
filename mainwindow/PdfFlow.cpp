// Recognising the chosen pages of one PDF on the GUI thread, with an optional searchable PDF.
#include "mainwindow/MainWindow.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "engine/EngineHolder.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/DocumentFlow.h"
#include "mainwindow/PageRecognition.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPdfDpi = 150;

const QString kSearchableLabel = QStringLiteral("输出可搜索 PDF");
const QString kSearchableTip = QStringLiteral("生成带文字层的 PDF，可在阅读器中搜索、复制文字");
const QString kSelectionHint = QStringLiteral("格式说明：单个页码用逗号分隔，范围用连字符，all 表示全部");

void warn(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QStringLiteral("警告"), text, QMessageBox::Ok);
}

QCheckBox *searchableCheck()
{
    auto *check = new QCheckBox(kSearchableLabel);
    check->setToolTip(kSearchableTip);
    check->setChecked(false);
    return check;
}

// The user's answer to the page dialog of a multi-page PDF.
struct PageChoice {
    bool accepted = false;
    QString selection;
    bool searchable = false;
};

PageChoice askPages(QWidget *parent, int pageCount)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择 PDF 页码"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setMinimumWidth(350);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("PDF 共 %1 页\n请输入要识别的页码（支持格式：1, 2-5, all）：").arg(pageCount)));
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("例如: 1, 2-5, 6-10 或 all"));
    layout->addWidget(edit);
    auto *hint = new QLabel(kSelectionHint);
    hint->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
    layout->addWidget(hint);
    QCheckBox *check = searchableCheck();
    layout->addWidget(check);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    PageChoice choice;
    choice.accepted = dialog.exec() == QDialog::Accepted;
    choice.selection = edit->text();
    choice.searchable = check->isChecked();
    return choice;
}

void saveSearchablePdfOf(QWidget *window, const QString &pdfPath, const QVector<PdfPageData> &records)
{
    const documentflow::SearchablePdfSave save = documentflow::saveSearchablePdf(
        window, QStringLiteral("保存可搜索 PDF"), documentflow::proposedSearchablePdfPath(pdfPath), records);
    switch (save.result) {
    case documentflow::SearchablePdfSave::Cancelled:
        break;
    case documentflow::SearchablePdfSave::BuildFailed:
        warn(window, QStringLiteral("生成 PDF 失败"));
        break;
    case documentflow::SearchablePdfSave::WriteFailed:
        warn(window, QStringLiteral("无法保存 PDF 文件"));
        break;
    case documentflow::SearchablePdfSave::Saved:
        QMessageBox::information(window, QStringLiteral("成功"),
                                 QStringLiteral("可搜索 PDF 已保存至:\n") + save.path, QMessageBox::Ok);
        break;
    }
}

} // namespace

bool MainWindow::beginDocumentFlow()
{
    // The flow holds the engine across event-loop turns; a recognition started meanwhile (a
    // hotkey, a drop, a pasted path) would fight it for it. A request of the HTTP service
    // recognising on its worker would take the engine between pages.
    if (busy || !engineIdle() || (httpServer && httpServer->recognising())) {
        warn(this, QStringLiteral("上一次识别尚未完成，请稍候..."));
        return false;
    }
    busy = true;
    setRecognitionButtonsEnabled(false);
    return true;
}

void MainWindow::endDocumentFlow()
{
    busy = false;
    setRecognitionButtonsEnabled(true);
}

void MainWindow::processPdf(const QString &path)
{
    if (!engine) {
        warn(this, QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    if (!beginDocumentFlow())
        return;
    struct FlowEnd {
        MainWindow *w;
        ~FlowEnd() { w->endDocumentFlow(); }
    } flowEnd{this};

    PdfDocument document(path);
    if (!document.isOpen()) {
        warn(this, QStringLiteral("无法加载 PDF 文件"));
        return;
    }
    const int pageCount = document.pageCount();
    if (pageCount <= 0) {
        warn(this, QStringLiteral("PDF 文件没有页面"));
        return;
    }

    const QFileInfo source(path);
    const QString base = source.completeBaseName();
    const bool layoutMode = options.layout_mode;
    const std::string strategy = options.layout_strategy;

    if (pageCount == 1) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("PDF 识别"),
                        QStringLiteral("PDF 共 1 页，是否识别？"), QMessageBox::NoButton, this);
        QCheckBox *check = searchableCheck();
        box.setCheckBox(check);
        QPushButton *recognise = box.addButton(QStringLiteral("识别"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(recognise);
        box.exec();
        if (box.clickedButton() != recognise)
            return;
        const bool searchable = check->isChecked();

        const QImage rendered = document.renderPage(0, kPdfDpi);
        const QSizeF pageSize = document.pageSize(0);
        document.close();
        if (rendered.isNull()) {
            warn(this, QStringLiteral("无法渲染 PDF 页面"));
            return;
        }
        const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            warn(this, QStringLiteral("识别失败: ") + page.error);
            return;
        }
        if (!page.text.isEmpty())
            documentflow::showResult(*this, page.text, page.blocks);
        if (options.auto_save)
            documentflow::autoSavePage(*this, page.opaque, page.text, page.blocks,
                                       base + QStringLiteral("_page1"));
        if (searchable && !page.blocks.empty()) {
            QVector<PdfPageData> records;
            records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
            saveSearchablePdfOf(this, path, records);
        }
        return;
    }

    const PageChoice choice = askPages(this, pageCount);
    if (!choice.accepted)
        return;
    const QVector<int> pages = collapseRepeatedPages(parsePageSelection(choice.selection, pageCount));
    if (pages.isEmpty()) {
        warn(this, QStringLiteral("无效的页码输入"));
        return;
    }

    const int n = pages.size();
    progressBar->setRange(0, n);
    progressBar->setValue(0);
    progressBar->show();
    QString combined;
    QVector<PdfPageData> records;
    std::vector<OcrBlock> singleBlocks;
    QString failure;
    for (int i = 0; i < n; ++i) {
        const int p = pages[i];
        progressBar->setValue(i);
        setStatus(QStringLiteral("正在识别 PDF 第 %1/%2 页").arg(i + 1).arg(n));
        QApplication::processEvents();

        const QImage rendered = document.renderPage(p, kPdfDpi);
        if (rendered.isNull())
            continue;
        const QSizeF pageSize = document.pageSize(p);
        const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            // The remaining pages would meet the same engine; what was read so far is kept.
            failure = QStringLiteral("第 %1 页识别失败: %2").arg(p + 1).arg(page.error);
            break;
        }
        // The marker heads its page, as in the batch flow.
        if (n > 1)
            combined += QStringLiteral("\n--- 第 ") + QString::number(p + 1) + QStringLiteral(" 页 ---\n");
        combined += page.text;
        if (n == 1)
            singleBlocks = page.blocks;
        if (options.auto_save)
            documentflow::autoSavePage(*this, page.opaque, page.text, page.blocks,
                                       base + QStringLiteral("_page") + QString::number(p + 1));
        if (choice.searchable)
            records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
        progressBar->setValue(i + 1);
        QApplication::processEvents();
    }

    document.close();
    if (choice.searchable && !records.isEmpty())
        saveSearchablePdfOf(this, path, records);
    // A combined text stands for several pages; it has no single table geometry to export.
    if (!combined.isEmpty())
        documentflow::showResult(*this, combined, singleBlocks);
    else if (failure.isEmpty())
        warn(this, QStringLiteral("无法渲染 PDF 页面"));
    progressBar->hide();
    if (!failure.isEmpty())
        warn(this, failure);
}

