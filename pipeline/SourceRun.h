#pragma once
#include "pipeline/PageSource.h"
#include "pipeline/RecognitionPipeline.h"
#include "platform/BackgroundTask.h"

#include <memory>
#include <string>
#include <vector>

// A run over a list of sources (the command line's files, the service's uploaded parts): each
// source in turn through the page loop into the sink its front end gives for it. One source
// that fails never ends the run; a stop does, between sources and within one.

// One source of a run, and the PDF already opened for it, if any (a front end that counted
// its pages ahead of the run): its pages are then read from that document.
struct RunSource {
    PageSource source;
    std::shared_ptr<PdfOpening> opened;
};

// What a front end does with each source of a run, called on the run's thread.
class SourceSinks {
public:
    virtual ~SourceSinks() = default;
    // Source index is next: the sink its pages go to, kept until ended() or failed(); or null
    // to pass it by, the front end having answered it already. source may be completed here
    // (a file written for it).
    virtual PageSink *begin(int index, RunSource &source) = 0;
    // Its run ended as end says.
    virtual void ended(int index, PipelineEnd end) {}
    // Its run, begin() or ended() threw (anything but a PipelineInterrupt, which ends the
    // whole run): what it said. The run goes on with the next source, unless this rethrows
    // (throw;) to end it with that failure.
    virtual void failed(int index, const std::string &what) = 0;
};

struct SourceRunOptions {
    // The next picture file is opened and decoded while the engine reads the current one.
    bool readAhead = false;
};

// The run itself, one source per step: a front end that has something of its own to do between
// two sources (a question on its own thread, say) asks for each step when it is ready, on any
// one thread at a time. A PipelineInterrupt passes out of step() with the source it came from
// counted as run.
class SourceRun {
public:
    SourceRun(std::vector<RunSource> sources, PipelineOptions options, SourceSinks &sinks,
              const SourceRunOptions &runOptions = {});
    ~SourceRun();
    SourceRun(const SourceRun &) = delete;
    SourceRun &operator=(const SourceRun &) = delete;

    // Runs the next source, unless options.stop says so (asked first). Returns whether a
    // further step has a source to run.
    bool step();
    // Every source was run, or the run stopped (a stop asked for, or a source's run stopped).
    bool finished() const { return stopped_ || next_ >= int(sources_.size()); }
    // The source the next step runs (meaningful while not finished).
    int nextIndex() const { return next_; }
    // How many sources were begun.
    int begun() const { return begun_; }

private:
    // A picture read on the pool while the run reads the one before it.
    struct Ahead {
        BackgroundTask task;
        std::shared_ptr<PictureOpening> picture;
    };
    Ahead readAhead(int index) const;

    std::vector<RunSource> sources_;
    PipelineOptions options_;
    SourceSinks &sinks_;
    SourceRunOptions runOptions_;
    Ahead ahead_;  // the picture of source next_, read ahead
    int next_ = 0;
    int begun_ = 0;
    bool stopped_ = false;
};

// Runs sources in order until options.stop says so (asked before each source) or a source's
// run stopped. Returns how many sources were begun.
int runSources(std::vector<RunSource> sources, const PipelineOptions &options, SourceSinks &sinks,
               const SourceRunOptions &runOptions = {});
