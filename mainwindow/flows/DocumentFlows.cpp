#include "mainwindow/flows/DocumentFlows.h"

#include "documents/FileKinds.h"
#include "mainwindow/flows/BatchFlow.h"
#include "mainwindow/flows/FlowSteps.h"
#include "mainwindow/flows/PdfFlow.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionRunner.h"

DocumentFlows::DocumentFlows(const WindowSettings &settings, BackgroundWork &work, JobGate &job,
                             ResultPresenter &results, StatusLine &status, WindowPrompts &prompts,
                             RecognitionRunner &recognition, QObject *parent)
    : QObject(parent), steps_(new FlowSteps(settings, work, job, results, status, prompts, this)),
      recognition_(recognition), prompts_(prompts)
{
    connect(steps_, &FlowSteps::progressStarted, this, &DocumentFlows::progressStarted);
    connect(steps_, &FlowSteps::progressValue, this, &DocumentFlows::progressValue);
    connect(steps_, &FlowSteps::progressEnded, this, &DocumentFlows::progressEnded);
}

void DocumentFlows::processPdf(const QString &path)
{
    PdfFlow::run(*steps_, path);
}

void DocumentFlows::processFiles(const QStringList &paths)
{
    if (!steps_->engineReady() || paths.isEmpty())
        return;
    if (paths.size() > 1) {
        BatchFlow::run(*steps_, paths);
        return;
    }
    const QString &path = paths.first();
    if (isPdfPath(path))
        PdfFlow::run(*steps_, path);
    else
        recognition_.processImageFile(path);
}

void DocumentFlows::importFiles()
{
    if (!steps_->engineReady())
        return;
    const QStringList files = prompts_.chooseFilesToOpen(
        QStringLiteral("选择图片或 PDF"), QStringLiteral("图片和 PDF 文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(true)));
    if (!files.isEmpty())
        processFiles(files);
}

void DocumentFlows::releaseEngine()
{
    steps_->releaseEngine();
}
