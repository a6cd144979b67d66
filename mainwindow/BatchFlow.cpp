// Recognising several images and PDFs in one run into one text, on the GUI thread.
#include "mainwindow/MainWindow.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "engine/EngineHolder.h"
#include "mainwindow/DocumentFlow.h"
#include "mainwindow/PageRecognition.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int kPdfDpi = 150;

void warn(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QStringLiteral("警告"), text, QMessageBox::Ok);
}

struct BatchPages {
    bool accepted = false;
    bool searchable = false;
    QMap<QString, QVector<int>> pages;   // PDF path -> pages to recognise
};

// One row per PDF that opens; the PDFs that do not open are left out of the batch.
BatchPages askBatchPages(QWidget *parent, const QStringList &pdfs)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("批量 PDF 页码选择"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setMinimumWidth(500);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("共 %1 个 PDF 文件，请为每个 PDF 设置要识别的页码。").arg(pdfs.size())));

    QList<QPair<QString, QLineEdit *>> edits;
    for (const QString &pdf : pdfs) {
        const int pageCount = pdfPageCount(pdf);
        if (pageCount < 0)
            continue;
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QFileInfo(pdf).fileName() + QStringLiteral(" (%1 页):").arg(pageCount));
        label->setMinimumWidth(150);
        auto *edit = new QLineEdit(QStringLiteral("all"));
        edit->setPlaceholderText(QStringLiteral("all 或 1,2-5"));
        edit->setToolTip(pdf);
        row->addWidget(label);
        row->addWidget(edit);
        layout->addLayout(row);
        edits.append({pdf, edit});
    }

    auto *check = new QCheckBox(QStringLiteral("输出可搜索 PDF"));
    check->setToolTip(QStringLiteral("生成带文字层的 PDF，可在阅读器中搜索、复制文字"));
    layout->addWidget(check);
    auto *hint = new QLabel(QStringLiteral("格式说明：单个页码用逗号分隔，范围用连字符，all 表示全部"));
    hint->setStyleSheet(QStringLiteral("color: gray; font-size: 10px;"));
    layout->addWidget(hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    BatchPages out;
    if (dialog.exec() != QDialog::Accepted)
        return out;
    out.accepted = true;
    out.searchable = check->isChecked();
    for (const auto &entry : edits) {
        // Counted again: the file may have changed while the dialog was open.
        const int pageCount = pdfPageCount(entry.first);
        if (pageCount < 0)
            continue;
        out.pages.insert(entry.first,
                         sortedUniquePages(parsePageSelection(entry.second->text(), pageCount)));
    }
    return out;
}

} // namespace

void MainWindow::processFiles(const QStringList &paths)
{
    if (!engine) {
        warn(this, QStringLiteral("OCR 引擎未初始化"));
        return;
    }
    if (paths.isEmpty())
        return;
    if (paths.size() == 1) {
        const QString &path = paths.first();
        if (PdfDocument::isPdfFile(path)) {
            processPdf(path);
            return;
        }
        const QPixmap image(path);
        if (image.isNull()) {
            warn(this, QStringLiteral("无法加载图片: ") + path);
            return;
        }
        processImage(image);
        return;
    }

    if (!beginDocumentFlow())
        return;
    struct FlowEnd {
        MainWindow *w;
        ~FlowEnd() { w->endDocumentFlow(); }
    } flowEnd{this};

    QStringList images, pdfs;
    for (const QString &path : paths)
        (PdfDocument::isPdfFile(path) ? pdfs : images) << path;
    // A PDF listed twice has one row of pages, so it is recognised once.
    pdfs.removeDuplicates();

    BatchPages batch;
    if (!pdfs.isEmpty()) {
        batch = askBatchPages(this, pdfs);
        if (!batch.accepted)
            return;
    }

    int total = images.size();
    for (const QVector<int> &pages : qAsConst(batch.pages))
        total += pages.size();
    progressBar->setRange(0, qMax(total, 1));
    progressBar->setValue(0);
    progressBar->show();
    int counter = 0;
    QString combined;
    const bool layoutMode = options.layout_mode;
    const std::string strategy = options.layout_strategy;

    for (const QString &path : qAsConst(images)) {
        const QString name = QFileInfo(path).fileName();
        progressBar->setValue(counter);
        ++counter;
        setStatus(QStringLiteral("正在处理 %1/%2: %3").arg(QString::number(counter), QString::number(total), name));
        QApplication::processEvents();

        const QImage image(path);
        if (image.isNull()) {
            combined += QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name);
            continue;
        }
        const PageOutcome page = recognizePage(*engine, image, layoutMode, strategy);
        if (page.status != PageOutcome::Recognised) {
            combined += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name, page.error);
            continue;
        }
        combined += QStringLiteral("\n=== %1 ===\n").arg(name) + page.text;
        if (options.auto_save)
            documentflow::autoSavePage(*this, page.opaque, page.text, page.blocks,
                                       QFileInfo(path).completeBaseName());
        progressBar->setValue(counter);
        QApplication::processEvents();
    }

    for (const QString &path : qAsConst(pdfs)) {
        const QVector<int> pages = batch.pages.value(path);
        if (pages.isEmpty())
            continue;
        const QFileInfo source(path);
        const QString name = source.fileName();
        const QString base = source.completeBaseName();
        PdfDocument document(path);
        if (!document.isOpen()) {
            combined += QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name);
            continue;
        }
        combined += QStringLiteral("\n=== %1 ===\n").arg(name);
        QVector<PdfPageData> records;
        for (int p : pages) {
            progressBar->setValue(counter);
            ++counter;
            setStatus(QStringLiteral("正在处理 %1/%2: %3 第 %4 页")
                          .arg(QString::number(counter), QString::number(total), name,
                               QString::number(p + 1)));
            QApplication::processEvents();

            const QImage rendered = document.renderPage(p, kPdfDpi);
            const QSizeF pageSize = document.pageSize(p);
            if (rendered.isNull()) {
                combined += QStringLiteral("\n[错误] 无法渲染第 %1 页\n").arg(p + 1);
                continue;
            }
            const PageOutcome page = recognizePage(*engine, rendered, layoutMode, strategy);
            if (page.status != PageOutcome::Recognised) {
                combined += QStringLiteral("\n[错误] 第 %1 页识别失败 (%2)\n").arg(p + 1).arg(page.error);
                continue;
            }
            combined += QStringLiteral("\n--- 第 %1 页 ---\n").arg(p + 1) + page.text;
            if (options.auto_save)
                documentflow::autoSavePage(*this, page.opaque, page.text, page.blocks,
                                           base + QStringLiteral("_page") + QString::number(p + 1));
            if (batch.searchable)
                records.append(PdfPageData{imageToPng(page.opaque), page.blocks, pageSize});
            progressBar->setValue(counter);
            QApplication::processEvents();
        }

        document.close();
        if (!batch.searchable || records.isEmpty())
            continue;
        const documentflow::SearchablePdfSave save = documentflow::saveSearchablePdf(
            this, QStringLiteral("保存可搜索 PDF - ") + name,
            documentflow::proposedSearchablePdfPath(path), records);
        switch (save.result) {
        case documentflow::SearchablePdfSave::Cancelled:
            combined += QStringLiteral("\n[PDF] 用户取消保存: %1\n").arg(name);
            break;
        case documentflow::SearchablePdfSave::BuildFailed:
            combined += QStringLiteral("\n[错误] 生成 PDF 失败: %1\n").arg(name);
            break;
        case documentflow::SearchablePdfSave::WriteFailed:
            combined += QStringLiteral("\n[错误] 无法保存 PDF: %1\n").arg(save.path);
            break;
        case documentflow::SearchablePdfSave::Saved:
            combined += QStringLiteral("\n[PDF] 已保存 %1 (%2 页)\n")
                            .arg(QFileInfo(save.path).fileName(), QString::number(records.size()));
            break;
        }
    }

    if (!combined.isEmpty())
        documentflow::showResult(*this, combined, std::vector<OcrBlock>());
    setStatus(QStringLiteral("批量处理完成，共 %1 个文件").arg(total));
    progressBar->hide();
}
