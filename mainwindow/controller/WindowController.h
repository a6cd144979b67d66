#pragma once
#include "capture/CaptureService.h"
#include "features/HistoryWriter.h"
#include "mainwindow/capture/CaptureFlow.h"
#include "mainwindow/controller/WindowParts.h"
#include "mainwindow/flows/DocumentFlows.h"
#include "mainwindow/options/HotkeyControl.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/recognition/RecognitionRunner.h"
#include "mainwindow/results/ResultExporter.h"
#include "mainwindow/results/ResultPresenter.h"
#include "mainwindow/service/HttpServiceControl.h"
#include "mainwindow/work/BackgroundWork.h"
#include "mainwindow/work/JobGate.h"

#include <QObject>

#include <functional>
#include <memory>

class EngineHolder;

// What the windowed application does, without a widget. It owns the parts that do it and
// wires them together; each part has one job:
//   settings()     the options and their store
//   hotkeys()      the global hotkeys
//   work()         the engine and the one way off the GUI thread
//   job()          one job at a time in the window: the one answer to "busy", and whether
//                  its recognition waits for the engine
//   history()      the history, written off the GUI thread
//   results()      what the window shows: the status texts, notices and failures, and each
//                  finished recognition (editor, clipboard, auto-save, history)
//   exporter()     exporting the result shown
//   recognition()  one picture recognised in the background, with its watchdog
//   flows()        PDFs and batches of files, over the recognition pipeline
//   capture()      getting a picture from the screen
//   screen()       the screen, shared by the window's captures and its HTTP service
//   http()         the HTTP service the window runs
// The view (MainWindow) shows what the parts report, forwards the user's acts to them and
// answers their questions; tests drive the parts the same way, without a view.
class WindowController : public QObject {
    Q_OBJECT
public:
    // Makes the engine; null means it could not start. The default starts the embedded one.
    using EngineStarter = std::function<std::shared_ptr<EngineHolder>()>;

    // Opens the settings store and loads the options; the engine starts with start().
    explicit WindowController(EngineStarter engineStarter = EngineStarter(), QObject *parent = nullptr);
    // Releases the hotkeys, stops the service, lets work still using the engine finish
    // (within the teardown wait), lets go of the engine, saves the options and writes the
    // history changes still queued.
    ~WindowController() override;

    // The view that answers questions and shows the capture windows; null detaches it.
    void attachView(WindowPrompts *prompts, CaptureSurface *surface) { view_.attach(prompts, surface); }
    // Start-up, once the view shows the loaded options: the engine (a box when it fails to
    // start), then the hotkeys.
    void start();

    WindowSettings &settings() { return settings_; }
    const WindowSettings &settings() const { return settings_; }
    HotkeyControl &hotkeys() { return hotkeys_; }
    BackgroundWork &work() { return work_; }
    JobGate &job() { return job_; }
    features::HistoryWriter &history() { return history_; }
    ResultPresenter &results() { return results_; }
    ResultExporter &exporter() { return exporter_; }
    RecognitionRunner &recognition() { return recognition_; }
    DocumentFlows &flows() { return flows_; }
    CaptureFlow &capture() { return capture_; }
    CaptureService &screen() { return screen_; }
    HttpServiceControl &http() { return http_; }

    // The settings dialog's values, and applying its edited copy: the options, the HTTP
    // service, starting with the session.
    SettingsValues settingsValues() const;
    void applySettings(const SettingsValues &values);

private:
    // Tests shorten the waits below through it.
    friend class ControllerProbe;

    EngineStarter engineStarter_;
    // How long teardown waits for work still using the engine.
    int teardownWaitMs_ = 5000;

    AttachedView view_;
    // Before everything that adds to the history or reads it, and gone after them: its end
    // writes what is still queued.
    features::HistoryWriter history_;
    WindowSettings settings_;
    BackgroundWork work_;
    JobGate job_;
    ResultPresenter results_;
    // The above, for the parts below that start jobs.
    WindowParts parts_;
    ResultExporter exporter_;
    RecognitionRunner recognition_;
    DocumentFlows flows_;
    // Before the capture flow and the HTTP service, which use it, and gone after them.
    CaptureService screen_;
    CaptureFlow capture_;
    HotkeyControl hotkeys_;
    HttpServiceControl http_;
};
