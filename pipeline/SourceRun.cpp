#include "pipeline/SourceRun.h"

#include "platform/ConsoleLines.h"

namespace {

bool readsAhead(const RunSource &source)
{
    return source.source.kind == PageSource::PictureFile;
}

}  // namespace

SourceRun::SourceRun(std::vector<RunSource> sources, PipelineOptions options, SourceSinks &sinks,
                     const SourceRunOptions &runOptions)
    : sources_(std::move(sources)), options_(std::move(options)), sinks_(sinks), runOptions_(runOptions)
{
    ahead_ = readAhead(0);
}

// A picture still being read ahead is waited for: it reads the run's sources. One no thread
// has begun is not read.
SourceRun::~SourceRun() = default;

SourceRun::Ahead SourceRun::readAhead(int index) const
{
    if (!runOptions_.readAhead || index >= int(sources_.size()) || !readsAhead(sources_[size_t(index)]))
        return Ahead();
    // Without a thread to spare the file is opened when it is needed. Its decoding ends at a
    // stop as the run's own does, so that a run that stops never waits for a picture it was
    // not going to read.
    Ahead ahead;
    ahead.picture = std::make_shared<PictureOpening>();
    ahead.task = BackgroundTask::start([picture = ahead.picture, source = sources_[size_t(index)].source,
                                        options = options_] { *picture = openPicture(source, options); });
    return ahead;
}

bool SourceRun::step()
{
    if (finished())
        return false;
    if (options_.stop && options_.stop()) {
        stopped_ = true;
        return false;
    }
    const int i = next_++;
    Ahead current = std::move(ahead_);
    ahead_ = readAhead(next_);
    RunSource &source = sources_[size_t(i)];
    PipelineEnd end = PipelineEnd::Done;
    try {
        PageSink *sink = sinks_.begin(i, source);
        ++begun_;
        if (sink) {
            if (current.task.pending()) {
                current.task.finish();
                PictureOpening opening = std::move(*current.picture);
                end = runPipeline(opening, options_, *sink);
            } else if (source.opened) {
                end = runPipeline(*source.opened, source.source, options_, *sink);
            } else {
                end = runPipeline(source.source, options_, *sink);
            }
            sinks_.ended(i, end);
        }
    } catch (const PipelineInterrupt &) {
        source.opened.reset();
        throw;
    } catch (...) {
        sinks_.failed(i, currentExceptionText());
    }
    // A document read is closed before the next is read.
    source.opened.reset();
    if (end == PipelineEnd::Stopped)
        stopped_ = true;
    return !finished();
}

int runSources(std::vector<RunSource> sources, const PipelineOptions &options, SourceSinks &sinks,
               const SourceRunOptions &runOptions)
{
    SourceRun run(std::move(sources), options, sinks, runOptions);
    while (run.step()) {}
    return run.begun();
}
