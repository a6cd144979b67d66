#pragma once
#include "mainwindow/controller/WindowParts.h"

#include <QObject>
#include <QString>
#include <QStringList>

class FlowSteps;
class RecognitionRunner;

// Files handed to the window, by the import button, a drop or a pasted path: one PDF goes to
// the PDF flow, one picture to the background recognition, several files to the batch.
class DocumentFlows : public QObject {
    Q_OBJECT
public:
    DocumentFlows(const WindowParts &parts, RecognitionRunner &recognition, QObject *parent = nullptr);

    void processFiles(const QStringList &paths);
    void processPdf(const QString &path);
    // The import button: asks for files and hands them to processFiles.
    void importFiles();

signals:
    // The PDF flow (of several pages) and the batch show their progress.
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressEnded();

private:
    WindowParts parts_;
    // What the runs of the flows share.
    FlowSteps *steps_;
    RecognitionRunner &recognition_;
};
