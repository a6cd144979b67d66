#include "pipeline/SourceRun.h"

#include "platform/ConsoleLines.h"

#include <future>

namespace {

bool readsAhead(const RunSource &source)
{
    return source.source.kind == PageSource::PictureFile;
}

} // namespace

int runSources(std::vector<RunSource> sources, const PipelineOptions &options, SourceSinks &sinks,
               const SourceRunOptions &runOptions)
{
    const int n = int(sources.size());
    auto readAhead = [&](int i) {
        if (!runOptions.readAhead || i >= n || !readsAhead(sources[size_t(i)]))
            return std::future<PictureOpening>();
        // Deferred as well: without a thread to spare the file is opened when it is needed.
        return std::async(std::launch::async | std::launch::deferred,
                          [source = sources[size_t(i)].source] { return openPicture(source); });
    };
    std::future<PictureOpening> next = readAhead(0);
    int begun = 0;
    for (int i = 0; i < n; ++i) {
        if (options.stop && options.stop())
            break;
        std::future<PictureOpening> current = std::move(next);
        next = readAhead(i + 1);
        RunSource &source = sources[size_t(i)];
        PipelineEnd end = PipelineEnd::Done;
        try {
            PageSink *sink = sinks.begin(i, source);
            ++begun;
            if (!sink)
                continue;
            if (current.valid()) {
                PictureOpening opening = current.get();
                end = runPipeline(opening, options, *sink);
            } else if (source.opened) {
                end = runPipeline(*source.opened, source.source, options, *sink);
            } else {
                end = runPipeline(source.source, options, *sink);
            }
            sinks.ended(i, end);
        } catch (const PipelineInterrupt &) {
            throw;
        } catch (...) {
            sinks.failed(i, currentExceptionText());
        }
        // A document read is closed before the next is read.
        source.opened.reset();
        if (end == PipelineEnd::Stopped)
            break;
    }
    return begun;
}
