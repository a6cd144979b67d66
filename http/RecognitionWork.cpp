#include "http/RecognitionWork.h"

#include "documents/ImageInput.h"
#include "engine/EngineHolder.h"
#include "http/JobControl.h"

std::string tooManyPagesMessage()
{
    return "too many pages in one request (limit " + std::to_string(RecognitionWork::kMaxPages) + ")";
}

RecognitionWork::RecognitionWork(EngineHolder *engine, std::shared_ptr<JobControl> control,
                                 std::shared_ptr<ReplyDiskBudget> replyDisk, QByteArray client)
    // Routes that answer before anything is recognised are run without an engine.
    : control_(std::move(control)), replyDisk_(std::move(replyDisk)), client_(std::move(client))
{
    // Each page takes its own turn: a request asked for meanwhile is answered between two
    // pages of a long document. A client that leaves while its page waits leaves the line.
    if (engine) {
        const std::shared_ptr<JobControl> waiting = control_;
        engineStep_ = engineRecognizer(*engine, {[waiting] { return waiting->cancelled(); }, {}});
    }
}

ReplyDiskBudget::Claim RecognitionWork::replyClaim()
{
    return replyDisk_ ? replyDisk_->claim(client_) : ReplyDiskBudget::Claim();
}

std::vector<OcrBlock> RecognitionWork::recognizeImage(const EngineInput &input)
{
    control_->throwIfCancelled();
    try {
        return engineStep_(input);
    } catch (const PipelineInterrupt &) {
        // Left the line: the work was cancelled.
        control_->throwIfCancelled();
        throw;
    }
}

void RecognitionWork::throwIfCancelled() const
{
    control_->throwIfCancelled();
}

bool RecognitionWork::takePages(int pages)
{
    if (pages > pagesLeft_)
        return false;
    pagesLeft_ -= pages;
    return true;
}

PipelineOptions RecognitionWork::pipelineOptions(bool layout, const std::string &strategy)
{
    PipelineOptions options;
    options.recognize = [this](const EngineInput &input) { return recognizeImage(input); };
    options.layout = layout;
    options.strategy = strategy;
    const std::shared_ptr<JobControl> control = control_;
    options.stop = [control] { return control->cancelled(); };
    return options;
}
