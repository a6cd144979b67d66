#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineHolder;

// The custom AI service's settings as they were when a recognition started.
struct CustomApiSettings {
    QString name;
    QString key;
    QString baseUrl;
    QString model;
    QString imageMode;
};

// Sends a PNG to the custom AI service and returns its reply text (empty on failure, with
// *error set). Runs on the pool thread, so it may only use its arguments.
using CustomApiCall = std::function<QString(const CustomApiSettings &, const QByteArray &png, QString *error)>;

// Everything the plain task needs, copied when it starts. The picture is taken as it was
// captured; the task makes the engine's input (and the AI service's PNG) from it, off the
// GUI thread.
struct PlainTaskInput {
    QImage picture;
    bool coords = false;
    bool layout = false;
    std::string strategy;
    bool table = false;
    bool custom = false;
    bool imageCapable = false;
    CustomApiSettings api;
};

struct TaskResult {
    bool ok = false;
    std::vector<OcrBlock> blocks;
    QString error;   // why it failed, for the log
};

// The task bodies. They never throw: an engine or layout exception becomes a failed result.
TaskResult runPlainTask(const PlainTaskInput &input, const std::shared_ptr<EngineHolder> &engine,
                        const CustomApiCall &customApi);
TaskResult runStructuredTask(const QImage &picture, const std::shared_ptr<EngineHolder> &engine);
