#include "mainwindow/flows/DocumentFlows.h"

#include "documents/FileKinds.h"
#include "mainwindow/flows/BatchFlow.h"
#include "mainwindow/flows/FlowSteps.h"
#include "mainwindow/flows/PdfFlow.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/recognition/RecognitionRunner.h"

DocumentFlows::DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent)
    : QObject(parent), parts_(parts), steps_(new FlowSteps(parts, this)), recognition_(recognition)
{
    connect(steps_, &FlowSteps::progressStarted, this, &DocumentFlows::progressStarted);
    connect(steps_, &FlowSteps::progressValue, this, &DocumentFlows::progressValue);
    connect(steps_, &FlowSteps::progressEnded, this, &DocumentFlows::progressEnded);
}

void DocumentFlows::processPdf(const QString &path)
{
    PdfFlow::run(parts_, *steps_, path);
}

void DocumentFlows::processFiles(const QStringList &paths)
{
    if (!steps_->engineReady() || paths.isEmpty())
        return;
    if (paths.size() > 1) {
        BatchFlow::run(parts_, *steps_, paths);
        return;
    }
    const QString &path = paths.first();
    if (isPdfPath(path))
        PdfFlow::run(parts_, *steps_, path);
    else
        recognition_.processImageFile(path);
}

void DocumentFlows::importFiles()
{
    if (!steps_->engineReady())
        return;
    const QStringList files = parts_.prompts.chooseFilesToOpen(
        QStringLiteral("选择图片或 PDF"),
        QStringLiteral("图片和 PDF 文件 (%1);;所有文件 (*.*)").arg(dialogPatterns(true)));
    if (!files.isEmpty())
        processFiles(files);
}
