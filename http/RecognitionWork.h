#pragma once
#include "engine/OcrBlock.h"
#include "http/ReplyDiskBudget.h"
#include "pipeline/RecognitionPipeline.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

class EngineHolder;
class JobControl;

// What one request's recognition works with, on the worker thread that runs it: the engine
// (each page waits for its turn in the engine's line), the link to the
// server that may cancel it, the request's page allowance, and the disk its reply may take. The recognising routes
// (ImageRoutes, PdfRoutes, the recognition behind "/screenshot" and "/tiptrace") take it.
//
// One request may recognise at most kMaxPages pages in all, counting every page of every PDF
// and every image among its parts.
class RecognitionWork {
public:
    static constexpr int kMaxPages = 500;

    // engine is borrowed and not null. The reply's files are claimed from replyDisk (null:
    // no bound) for client, the request's peer address.
    RecognitionWork(EngineHolder *engine, std::shared_ptr<JobControl> control,
                    std::shared_ptr<ReplyDiskBudget> replyDisk = nullptr, QByteArray client = QByteArray());

    // The blocks of a picture, in the engine's turn; throws WorkCancelled once the service stops
    // or the client leaves, waiting or not.
    std::vector<OcrBlock> recognizeImage(const EngineInput &input);
    // Takes pages from the request's allowance; false (nothing taken) when too few are left.
    bool takePages(int pages);
    // How this request's pages go through the pipeline: recognised by recognizeImage, laid
    // out when asked, stopped (between pages and while one is drawn) when the service stops.
    PipelineOptions pipelineOptions(bool layout, const std::string &strategy);

    // A claim for a file of the reply (ReplyBody, a searchable PDF sent as it is).
    ReplyDiskBudget::Claim replyClaim();

    // Cancellation, and the temporary files the work writes.
    JobControl &control() { return *control_; }
    void throwIfCancelled() const;

private:
    PageRecognizer engineStep_;
    std::shared_ptr<JobControl> control_;
    std::shared_ptr<ReplyDiskBudget> replyDisk_;
    QByteArray client_;
    int pagesLeft_ = kMaxPages;
};

// The reason given for a request over the page allowance, on every route:
// "too many pages in one request (limit 500)".
std::string tooManyPagesMessage();
