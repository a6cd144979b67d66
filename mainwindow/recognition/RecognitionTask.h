#pragma once
#include "engine/OcrBlock.h"
#include "pipeline/PageSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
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

// Asked while the task decodes its picture and while it waits for the engine: set once the
// window goes, so that quitting never waits for a picture being decoded, nor for the engine.
// May be null.
using TaskStop = std::shared_ptr<const std::atomic<bool>>;
// Told, on the pool thread, that the task waits for the engine, in use elsewhere (true), and
// that its turn has come (false). May be empty.
using TurnNews = std::function<void(bool waiting)>;

// Everything the plain task needs, copied when it starts. The picture is taken as it was
// captured, or as a file or the bytes of a picture (pasted, dropped) that the task decodes
// (never the GUI thread: a FIFO or a picture too large to decode is refused from what the
// file system and the picture's header say, and the decoding is held to its budget); the
// task makes the engine's input (and the AI service's PNG) from it, off the GUI thread.
struct PlainTaskInput {
    PageSource source;
    TaskStop stop;
    TurnNews turnNews;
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
    QString error;  // why it failed, for the log
    // The source could not be read as a picture (a file that is missing, not a regular file,
    // undecodable, too large, or too costly to decode); why, in the user's words.
    bool unreadable = false;
    QString unreadableReason;
    // The picture decoded from a file or bytes, as the window keeps it with the result.
    QImage picture;
};

// The task bodies, over the one recognition pipeline. They never throw: an engine exception
// becomes a failed result; a layout failure keeps the blocks as the layout step left them.
TaskResult runPlainTask(const PlainTaskInput &input, const std::shared_ptr<EngineHolder> &engine,
                        const CustomApiCall &customApi);
TaskResult runStructuredTask(const PageSource &source, const std::shared_ptr<EngineHolder> &engine,
                             const TaskStop &stop = nullptr, const TurnNews &turnNews = {});
