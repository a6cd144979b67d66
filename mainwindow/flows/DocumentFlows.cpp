#include "mainwindow/flows/DocumentFlows.h"

#include "documents/FileKinds.h"
#include "engine/EngineHolder.h"
#include "features/SaveFolder.h"
#include "mainwindow/flows/BatchFlow.h"
#include "mainwindow/flows/DocumentWork.h"
#include "mainwindow/flows/PdfFlow.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionRunner.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/GuiRelay.h"
#include "mainwindow/work/JobGate.h"
#include "pipeline/RecognitionPipeline.h"
#include "pipeline/SearchablePdfOutput.h"

#include <QFileInfo>
#include <QPixmap>

namespace {

// The searchable PDF proposed for a source PDF: beside it, base name + "_ocr.pdf".
QString proposedSearchablePath(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_ocr.pdf");
}

enum class SaveOutcome { Written, BuildFailed, WriteFailed };

// Ends the searchable PDF that was written page by page and puts it at path; a failed write
// never leaves a truncated file there.
SaveOutcome finishAndSave(const QString &path, SearchablePdfOutput &document)
{
    if (!document.finish())
        return SaveOutcome::BuildFailed;
    QString error;
    if (!document.saveAs(path, &error)) {
        qWarning("[mainwindow] cannot save the searchable PDF %s: %s", qPrintable(path), qPrintable(error));
        return SaveOutcome::WriteFailed;
    }
    return SaveOutcome::Written;
}

}  // namespace

DocumentFlows::DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent)
    : QObject(parent), parts_(parts), recognition_(recognition)
{}

void DocumentFlows::processPdf(const QString &path)
{
    PdfFlow::run(parts_, *this, path);
}

void DocumentFlows::processFiles(const QStringList &paths)
{
    if (!engineReady() || paths.isEmpty())
        return;
    if (paths.size() > 1) {
        BatchFlow::run(parts_, *this, paths);
        return;
    }
    const QString &path = paths.first();
    if (isPdfPath(path))
        PdfFlow::run(parts_, *this, path);
    else
        recognition_.processImageFile(path);
}

void DocumentFlows::importFiles()
{
    if (!engineReady())
        return;
    const QStringList files = parts_.prompts().chooseFilesToOpen(
        QStringLiteral("选择图片或 PDF"),
        QStringLiteral("图片和 PDF 文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(true)));
    if (!files.isEmpty())
        processFiles(files);
}

void DocumentFlows::warn(const QString &text)
{
    parts_.prompts().message(WindowPrompts::Box::Warning, QStringLiteral("警告"), text);
}

bool DocumentFlows::engineReady()
{
    if (parts_.work.engine())
        return true;
    warn(QStringLiteral("OCR 引擎未初始化"));
    return false;
}

bool DocumentFlows::mayAsk()
{
    if (!parts_.job.busy())
        return true;
    warn(JobGate::stillRunningText());
    return false;
}

bool DocumentFlows::begin()
{
    // The window shows one job at a time; the flow's pages take the engine in turns with the
    // requests of the HTTP service, a page a turn.
    if (parts_.job.begin())
        return true;
    warn(JobGate::stillRunningText());
    return false;
}

void DocumentFlows::openPdfs(const QStringList &pdfs, const std::function<void(const PdfOpenings &openings)> &then)
{
    // Asked for once mayAsk() allowed the flow: the window is free.
    parts_.job.begin();
    auto openings = std::make_shared<PdfOpenings>();
    std::shared_ptr<const std::atomic<bool>> stop = parts_.work.stopFlag();
    parts_.work.run(
        [pdfs, openings, stop] {
            for (const QString &pdf : pdfs)
                openings->push_back(
                    std::make_shared<PdfOpening>(openPdf(PageSource::pdfFile(pdf), [stop] { return stop->load(); })));
        },
        [this, openings, then] {
            parts_.job.end();
            then(*openings);
        });
}

void DocumentFlows::startStep(const std::shared_ptr<DocumentRun> &run, const WorkReport &report)
{
    std::shared_ptr<GuiRelay> relay = parts_.work.relay();
    std::shared_ptr<const std::atomic<bool>> stop = parts_.work.stopFlag();
    std::shared_ptr<EngineHolder> engine = parts_.work.engine();
    WorkReport told = report;
    // A page that waits for the engine is shown waiting, as the window's recognitions are.
    told.waiting = [&job = parts_.job](bool waiting) { job.setWaiting(waiting); };
    parts_.work.run([run, report = std::move(told), relay, engine] { run->step(*engine, report, *relay); },
                    [report, stop] {
                        // A flow stopped by teardown has nobody left to show its result to.
                        if (!*stop)
                            report.ended();
                    });
}

void DocumentFlows::saveSearchablePdf(const QString &caption, const QString &pdfPath,
                                      const std::shared_ptr<SearchablePdfOutput> &document, int pages, bool inBatch,
                                      const std::function<void(const QString &line)> &then)
{
    // A folder the user cannot write to is replaced by the documents folder.
    const QString name = QFileInfo(pdfPath).fileName();
    const QString path = parts_.prompts().chooseFileToSave(
        caption, features::writableSaveProposal(proposedSearchablePath(pdfPath)), QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) {
        then(inBatch ? QStringLiteral("\n[PDF] 用户取消保存: %1\n").arg(name) : QString());
        return;
    }
    // The pages are in the document already; ending it and copying it to its place takes a
    // while for a long one: off the GUI thread too.
    auto outcome = std::make_shared<SaveOutcome>(SaveOutcome::Written);
    parts_.work.run([path, document, outcome] { *outcome = finishAndSave(path, *document); },
                    [this, path, name, pages, inBatch, then, outcome] {
                        switch (*outcome) {
                        case SaveOutcome::BuildFailed:
                            if (inBatch)
                                return then(QStringLiteral("\n[错误] 生成 PDF 失败: %1\n").arg(name));
                            warn(QStringLiteral("生成 PDF 失败"));
                            return then(QString());
                        case SaveOutcome::WriteFailed:
                            if (inBatch)
                                return then(QStringLiteral("\n[错误] 无法保存 PDF: %1\n").arg(path));
                            warn(QStringLiteral("无法保存 PDF 文件"));
                            return then(QString());
                        case SaveOutcome::Written:
                            break;
                        }
                        if (inBatch)
                            return then(QStringLiteral("\n[PDF] 已保存 %1 (%2 页)\n")
                                            .arg(QFileInfo(path).fileName(), QString::number(pages)));
                        parts_.prompts().message(WindowPrompts::Box::Information, QStringLiteral("成功"),
                                                 QStringLiteral("可搜索 PDF 已保存至:\n") + path);
                        then(QString());
                    });
}

void DocumentFlows::showResult(const QString &text, const std::vector<OcrBlock> &blocks)
{
    // A null picture: the display saves nothing, and the exports take their table from these
    // blocks, not from an earlier recognition.
    parts_.results.showText(text, blocks, QPixmap());
}
