#include "OcrEngine.h"

#include "DetectionGeometry.h"
#include "EmbeddedModels.h"
#include "FaintLines.h"
#include "LinePieces.h"
#include "ImageDecoder.h"
#include "ModelLoading.h"
#include "PaddedPicture.h"
#include "TextLegibility.h"
#include "TiledDetection.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The most lines the orientation model reads in one run: a batch of 32 holds some 30 MB of
// the model's tensors.
constexpr size_t kOrientationBatch = 32;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

bool readRegularFile(const std::string &path, std::vector<unsigned char> &bytes)
{
    // O_NONBLOCK keeps open() from waiting for a writer when the path names a FIFO; the
    // fstat below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              // The decoder takes its input as one row of at most INT_MAX bytes.
              st.st_size <= static_cast<off_t>(INT_MAX);
    if (ok) {
        const size_t size = static_cast<size_t>(st.st_size);
        bytes.assign(size, 0);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, bytes.data() + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ok = done == size;
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

namespace {

// glibc serves large blocks by mapping them, and unmaps them when they are freed. But each time
// it frees a mapped block it raises the size from which it maps to that block's size (up to
// 32 MB): from the first page on, a page's tensors, line images and maps then come from the
// heaps, where what is freed stays with the process and scatters among blocks still in use. In
// one run over 14 A4 pages the peak grew from 246 MB (the worst page alone) to 300 MB. With the
// size held at glibc's own start value, every block of that size goes back when it is freed.
void keepLargeBlocksMapped()
{
    static const bool done = [] { return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1; }();
    (void)done;
}

// OpenCV runs its operations over a thread pool of its own (Debian's is TBB's), whose threads
// are started as they are wanted; one that cannot be started (a limit on threads or on the
// address space) ends the process from inside that pool, where no caller can catch it. The
// engine spreads its own work over threads of its own (WorkerPool.h), which fail as a caller
// sees; OpenCV's operations on one picture are a few milliseconds of a page, and run on the
// calling thread.
void keepOpenCvOnTheCallingThread()
{
    static const bool done = [] {
        cv::setNumThreads(0);
        return true;
    }();
    (void)done;
}

}  // namespace

OcrEngine::OcrEngine()
{
    keepLargeBlocksMapped();
    keepOpenCvOnTheCallingThread();
}

OcrEngine *OcrEngine::create(int threadCount, const std::function<void(OcrEngine &, std::string *)> &load,
                             std::string *log)
{
    std::unique_ptr<OcrEngine> engine;
    try {
        engine = std::make_unique<OcrEngine>();
        engine->setThreadCount(threadCount);
        load(*engine, log);
        return engine.release();
    } catch (const std::exception &e) {
        reportLoad(log, "OCR engine not created: %s\n", e.what());
    } catch (...) {
        reportLoad(log, "OCR engine not created: unknown error\n");
    }
    return nullptr;
}

OcrEngine *OcrEngine::createEmbedded(int threadCount, std::string *log)
{
    return create(
        threadCount, [](OcrEngine &e, std::string *l) { e.loadEmbedded(l); }, log);
}

float meanCharScore(const TextLine &line)
{
    if (line.charScores.empty())
        return 0.0f;
    double sum = 0;
    for (float s : line.charScores)
        sum += s;
    return static_cast<float>(sum / static_cast<double>(line.charScores.size()));
}

void OcrEngine::setThreadCount(int n, LineScheduling scheduling)
{
    dbNet_.setThreadCount(n);
    if (scheduling == LineScheduling::Sequential) {
        angleNet_.setThreadCount(n);
        crnnNet_.setThreadCount(n);
        workers_ = std::make_unique<WorkerPool>(1);
        return;
    }
    // Detection is one large tensor and keeps the whole budget inside its run. A line is
    // too small for that (the lines of one page, four runtime threads each: 2.1 s; four at a
    // time, one runtime thread each: 0.7-0.9 s), so the budget becomes lines in flight.
    // Lines of similar width read together in batches of two or four, padded to the widest,
    // gave the same texts but read a page slower (1.35-1.45 s one line per worker against
    // 1.5 s in twos and 1.9 s in fours on a busy machine): a batch is one task, so the
    // workers run out of lines less evenly, and the runtime gains little from the larger run.
    angleNet_.setThreadCount(1);
    crnnNet_.setThreadCount(1);
    const int lines = n > 0 ? n : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    workers_ = std::make_unique<WorkerPool>(lines, "karvo-lines");
}

void OcrEngine::loadEmbedded(std::string *log)
{
    // The three sessions are made side by side: each is the runtime's work on one model alone,
    // and the engine's start is what a one-picture command waits for. The lines of each load
    // are kept apart and reported in the nets' order once all are done.
    std::string lines[3];
    std::exception_ptr failure[3];
    auto load = [&](int i, const std::function<void(std::string *)> &step) {
        try {
            step(&lines[i]);
        } catch (...) {
            failure[i] = std::current_exception();
        }
    };
    const std::function<void(std::string *)> steps[3] = {
        [this](std::string *l) { dbNet_.loadEmbedded(embeddedDetModel(), l); },
        [this](std::string *l) { angleNet_.loadEmbedded(embeddedClsModel(), l); },
        [this](std::string *l) { crnnNet_.loadEmbedded(embeddedRecModel(), embeddedKeys(), l); },
    };
    // Side by side whatever the engine's width: a pool of three for the start alone, whose two
    // threads end with it.
    WorkerPool loaders(3, "karvo-load");
    loaders.run(3, [&](size_t i) { load(int(i), steps[i]); });
    // As if loaded one after the other: the lines up to the first failure, then that failure.
    for (int i = 0; i < 3; ++i) {
        reportLoad(log, "%s", lines[i].c_str());
        if (failure[i])
            std::rethrow_exception(failure[i]);
    }
    // The sessions hold their own copies of what they do not read in place; the pages of the
    // models they copied would stay resident (some 16 MB) for nothing.
    releaseEmbeddedPages();
    // Making the sessions parsed the models into buffers that are free again.
    releaseMemory();
}

void OcrEngine::loadFromFiles(const std::string &det, const std::string &cls, const std::string &rec,
                              const std::string &keys)
{
    dbNet_.loadFromFile(det);
    angleNet_.loadFromFile(cls);
    crnnNet_.loadFromFiles(rec, keys);
    releaseMemory();
}

void OcrEngine::releaseMemory()
{
    releaseRuntimeMemory();
    // Our own buffers and the runtime's smaller blocks come from the C library's heaps, which
    // keep what was freed until they are trimmed.
    malloc_trim(0);
}

void OcrEngine::clearResult()
{
    result_ = EngineResult();
    resultText_.clear();
}

void OcrEngine::resetTimes()
{
    times_ = StageTimes();
    dbNet_.session().resetInferenceMs();
    angleNet_.session().resetInferenceMs();
    crnnNet_.session().resetInferenceMs();
}

cv::Mat OcrEngine::decode(const void *data, size_t size)
{
    undecodable_ = true;
    const auto started = Clock::now();
    cv::Mat image;
    try {
        image = decodeColourImage(data, size);
    } catch (const cv::Exception &) {
        // The decoder refuses some inputs (a header declaring an absurd canvas) by assertion
        // rather than by an empty result; both mean "no image".
        image.release();
    }
    times_.decodeMs = msSince(started);
    undecodable_ = image.empty();
    return image;
}

bool OcrEngine::detectMemory(const void *data, size_t size, const DetectParams &params)
{
    resetTimes();
    const auto started = Clock::now();
    // Bytes that are no picture change nothing: what the last calls left stays readable.
    cv::Mat image = decode(data, size);
    if (image.empty())
        return false;
    EngineResult r = recognise(std::move(image), params);
    times_.totalMs = msSince(started);
    // The plain form keeps only the text, and only a text that was found.
    if (r.text.empty())
        return false;
    resultText_ = std::move(r.text);
    return true;
}

int OcrEngine::detectMemoryEx(const void *data, size_t size, const DetectParams &params)
{
    resetTimes();
    const auto started = Clock::now();
    // Bytes that are no picture change nothing: the last result stays readable.
    cv::Mat image = decode(data, size);
    if (image.empty())
        return 0;
    const int blocks = keepResult(recognise(std::move(image), params));
    times_.totalMs = msSince(started);
    return blocks;
}

int OcrEngine::detectPixelsEx(const PixelView &pixels, const DetectParams &params)
{
    resetTimes();
    const auto started = Clock::now();
    clearResult();
    undecodable_ = !pixels.valid();
    if (undecodable_)
        return 0;
    // Read in place: the pipeline takes the colours that decoding the picture's BMP file
    // gives where it reads them.
    const cv::Mat bgrx(pixels.height, pixels.width, CV_8UC4, const_cast<unsigned char *>(pixels.bgrx),
                       pixels.bytesPerLine);
    const int blocks = keepResult(recognise(bgrx, params));
    times_.totalMs = msSince(started);
    return blocks;
}

EngineResult OcrEngine::recognise(cv::Mat image, const DetectParams &params)
{
    try {
        return detectImage(std::move(image), params);
    } catch (...) {
        clearResult();
        throw;
    }
}

int OcrEngine::keepResult(EngineResult r)
{
    result_ = std::move(r);
    resultText_.clear();
    for (const EngineBlock &block : result_.blocks)
        resultText_ += block.text;
    return static_cast<int>(result_.blocks.size());
}

bool OcrEngine::detectPath(const std::string &path, const DetectParams &params)
{
    std::vector<unsigned char> bytes;
    if (!readRegularFile(path, bytes))
        return false;
    return detectMemory(bytes.data(), bytes.size(), params);
}

int OcrEngine::detectPathEx(const std::string &path, const DetectParams &params)
{
    resetTimes();
    const auto started = Clock::now();
    // Unlike the bytes form, a file that cannot be read or decoded is an empty result.
    clearResult();
    std::vector<unsigned char> bytes;
    if (!readRegularFile(path, bytes))
        return 0;
    cv::Mat image = decode(bytes.data(), bytes.size());
    if (image.empty())
        return 0;
    const int blocks = keepResult(recognise(std::move(image), params));
    times_.totalMs = msSince(started);
    return blocks;
}

EngineResult OcrEngine::detectImage(cv::Mat image, const DetectParams &params)
{
    const int longer = std::max(image.cols, image.rows);
    const int padding = std::max(0, params.padding);
    const cv::Rect region(padding, padding, image.cols, image.rows);
    const PaddedPicture padded(std::move(image), padding);
    return detect(padded, region, longer, params);
}

std::vector<TextBox> OcrEngine::findTextBoxes(const PaddedPicture &padded, int longer, const DetectParams &params) const
{
    const int side = params.maxSideLength > 0 && params.maxSideLength <= longer ? params.maxSideLength : longer;
    const int padding = std::max(0, params.padding);
    const float wholeScale = static_cast<float>(side + 2 * padding) / static_cast<float>(longer + 2 * padding);
    const float tileScale = std::max(wholeScale, std::min(1.0f, params.tileScale));
    // A caller who asks for a picture's own size (a negative maxSideLength) has it in tiles
    // beyond the default size, so that its memory stays bounded; a larger maxSideLength is the
    // caller's own choice of memory for speed.
    if (params.maxSideLength <= 0 && side > DetectParams::kMaxSideLength)
        return detectInTiles(dbNet_, padded, tileScale, params);
    const ScaleParam whole = makeScaleParam(padded.size(), side + 2 * padding);
    const float runScale = std::min(whole.ratioW, whole.ratioH);
    size_t lowScore = 0;
    std::vector<cv::Rect> faint;
    cv::Mat map;
    // The whole bordered picture lives only until the detector's input is made from it.
    std::vector<TextBox> boxes =
        dbNet_.getTextBoxes(padded.whole(), whole, params.boxScoreThreshold, params.boxThreshold, params.unclipRatio,
                            params.cropUnclipRatio, &lowScore, &faint, &map);
    // Shrunk further than legibleScale, a picture may still have text large enough for one
    // run (an A4 page at 300 dpi), or not (a 4K screen): the run tells which by the lines it
    // finds.
    if (wholeScale < params.legibleScale && !legibleInOneRun(padded, boxes, lowScore, runScale, params)) {
        boxes = std::vector<TextBox>();
        return detectInTiles(dbNet_, padded, tileScale, params);
    }
    placeAmong(boxes, detectFaintLines(dbNet_, padded, faint, map, whole, boxes, params));
    return boxes;
}

namespace {

// The pieces of a line set side by side on their background, as tall as the tallest, each in
// the middle of its height, a blank of kPieceSpacing of that height between two.
cv::Mat sideBySide(const std::vector<cv::Mat> &pieces)
{
    int height = 0;
    for (const cv::Mat &piece : pieces)
        height = std::max(height, piece.rows);
    std::vector<cv::Mat> row;
    for (const cv::Mat &piece : pieces) {
        if (piece.empty())
            continue;
        // The background is the shade at the piece's corner.
        const cv::Scalar shade(piece.at<cv::Vec3b>(0, 0));
        if (!row.empty())
            row.emplace_back(height, std::max(1, static_cast<int>(kPieceSpacing * height)), piece.type(), shade);
        cv::Mat tall;
        const int above = (height - piece.rows) / 2;
        cv::copyMakeBorder(piece, tall, above, height - piece.rows - above, 0, 0, cv::BORDER_CONSTANT, shade);
        row.push_back(tall);
    }
    cv::Mat out;
    if (!row.empty())
        cv::hconcat(row, out);
    return out;
}

}  // namespace

std::vector<cv::Mat> OcrEngine::cropLineImages(const PaddedPicture &padded, const std::vector<TextBox> &boxes)
{
    std::vector<cv::Mat> lines;
    lines.reserve(boxes.size());
    for (const TextBox &box : boxes) {
        if (box.sideBySide) {
            lines.push_back(sideBySide(cropLineImages(padded, box.parts)));
            continue;
        }
        const std::vector<cv::Point> &p = box.cropPoints.empty() ? box.points : box.cropPoints;
        // Only the part of the bordered picture that the cut reads is made, with the box moved
        // into it: the same pixels at the same place relative to the box.
        const cv::Rect bounds = textRegionBounds({p[0], p[1], p[2], p[3]}, padded.size());
        if (bounds.empty()) {
            lines.emplace_back();
            continue;
        }
        const cv::Point o = bounds.tl();
        cv::Mat region = padded.region(bounds);
        if (!box.blanks.empty()) {
            region = region.clone();
            for (const TextBox::Blank &blank : box.blanks)
                region((blank.area - o) & cv::Rect(cv::Point(0, 0), region.size())).setTo(cv::Scalar(blank.shade));
        }
        lines.push_back(cropTextRegion(region, {p[0] - o, p[1] - o, p[2] - o, p[3] - o}));
    }
    return lines;
}

std::vector<AngleResult> OcrEngine::classifyLines(const std::vector<cv::Mat> &lineImages)
{
    std::vector<AngleResult> angles(lineImages.size());
    // A box too thin to cut has nothing to classify or read; its block stays with an empty
    // text.
    std::vector<size_t> cut;
    std::vector<const cv::Mat *> images;
    for (size_t i = 0; i < lineImages.size(); ++i) {
        if (!lineImages[i].empty()) {
            cut.push_back(i);
            images.push_back(&lineImages[i]);
        }
    }
    if (cut.empty())
        return angles;
    // Every line's input has the same size, so the lines go in batches of equal share, one
    // per line in flight: the model's runs over a dense page's 50 lines took 0.20 s of CPU
    // time one line a run, 0.13 s in four batches (bench/engine_bench/NOTES.md).
    const size_t width = static_cast<size_t>(workers_->width());
    const size_t batch = std::min(kOrientationBatch, (cut.size() + width - 1) / width);
    const size_t batches = (cut.size() + batch - 1) / batch;
    workers_->run(batches, [&](size_t b) {
        const size_t first = b * batch;
        const size_t count = std::min(batch, cut.size() - first);
        const std::vector<AngleResult> results = angleNet_.classify(images.data() + first, count);
        for (size_t k = 0; k < count; ++k)
            angles[cut[first + k]] = results[k];
    });
    return angles;
}

std::vector<TextLine> OcrEngine::readLines(const std::vector<cv::Mat> &lineImages, std::vector<AngleResult> &angles)
{
    // Every line is read upright first. The orientation model calls a fair share of upright
    // lines turned (one in ten on dense pages), and the upright reading of such a line is
    // sure of itself; a line the model calls turned is read turned as well only where its
    // upright reading is unsure (a mean character score under kSureReading) or short (a page
    // number, two CJK characters: turned, they read upright as other characters with high
    // scores), and the more confident reading is kept. A longer line that truly stands on its
    // head reads upright as scattered marks of low scores.
    std::vector<TextLine> lines(lineImages.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < lineImages.size(); ++i)
        if (!lineImages[i].empty())
            order.push_back(i);
    readInOrder(lineImages, order, false, lines);

    std::vector<size_t> unsure;
    for (size_t i : order)
        if (angles[i].index == 1 &&
            (meanCharScore(lines[i]) < kSureReading || lines[i].charScores.size() <= kShortReading))
            unsure.push_back(i);
    std::vector<TextLine> turned(lineImages.size());
    readInOrder(lineImages, unsure, true, turned);
    times_.lines = lineImages.size();
    times_.secondReadings = unsure.size();

    for (size_t i = 0; i < lines.size(); ++i) {
        if (angles[i].index != 1)
            continue;
        if (std::binary_search(unsure.begin(), unsure.end(), i) &&
            meanCharScore(turned[i]) >= meanCharScore(lines[i])) {
            lines[i] = std::move(turned[i]);
        } else {
            angles[i].index = 0;
            angles[i].score = angles[i].scores[0];
        }
    }
    return lines;
}

void OcrEngine::readInOrder(const std::vector<cv::Mat> &lineImages, std::vector<size_t> which, bool turned,
                            std::vector<TextLine> &lines)
{
    // Longest lines first: the lines in flight then run out of work at nearly the same time
    // instead of one long line finishing alone at the end. The order of the readings does
    // not change what any of them gives.
    auto cost = [&](size_t i) {
        const cv::Mat &image = lineImages[i];
        return image.rows > 0 ? static_cast<double>(image.cols) / image.rows : 0.0;
    };
    std::stable_sort(which.begin(), which.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
    workers_->run(which.size(), [&](size_t k) {
        const size_t i = which[k];
        const auto started = Clock::now();
        lines[i] = crnnNet_.getTextLine(turned ? rotate180(lineImages[i]) : lineImages[i]);
        lines[i].time = msSince(started);
    });
}

EngineResult OcrEngine::detect(const PaddedPicture &padded, const cv::Rect &region, int longer,
                               const DetectParams &params)
{
    auto started = Clock::now();
    const std::vector<TextBox> boxes = joinLinePieces(findTextBoxes(padded, longer, params), params.lineReach, &padded);
    // What is read: each box, or each piece of a line read piece by piece; `firstRead[i]` is
    // box i's first.
    std::vector<TextBox> reads;
    std::vector<size_t> firstRead;
    for (const TextBox &box : boxes) {
        firstRead.push_back(reads.size());
        if (box.parts.empty() || box.sideBySide)
            reads.push_back(box);
        else
            reads.insert(reads.end(), box.parts.begin(), box.parts.end());
    }
    firstRead.push_back(reads.size());
    const std::vector<cv::Mat> lineImages = cropLineImages(padded, reads);
    times_.detectionMs = msSince(started);
    times_.detectionInferenceMs = dbNet_.session().inferenceMs();

    started = Clock::now();
    std::vector<AngleResult> angles = classifyLines(lineImages);
    times_.orientationMs = msSince(started);
    times_.orientationInferenceMs = angleNet_.session().inferenceMs();

    started = Clock::now();
    std::vector<TextLine> lines = readLines(lineImages, angles);
    times_.recognitionMs = msSince(started);
    times_.recognitionInferenceMs = crnnNet_.session().inferenceMs();

    EngineResult result;
    result.blocks.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        EngineBlock block;
        block.points.reserve(4);
        for (const cv::Point &p : boxes[i].points)
            block.points.emplace_back(p.x - region.x, p.y - region.y);
        block.boxScore = boxes[i].score;
        const size_t first = firstRead[i];
        block.angleIndex = angles[first].index;
        block.angleScore = angles[first].score;
        for (size_t r = first; r < firstRead[i + 1]; ++r) {
            TextLine &line = lines[r];
            if (line.text.empty())
                continue;
            if (!block.text.empty()) {
                // What stands between two pieces scores as the less sure of the characters
                // beside it.
                const std::string &gap = boxes[i].between[r - first - 1];
                block.text += gap;
                const float before = block.charScores.empty() ? 1.0f : block.charScores.back();
                const float after = line.charScores.empty() ? 1.0f : line.charScores.front();
                block.charScores.insert(block.charScores.end(), gap.size(), std::min(before, after));
            }
            block.text += line.text;
            block.charScores.insert(block.charScores.end(), line.charScores.begin(), line.charScores.end());
        }
        result.text += block.text;
        result.text += '\n';
        result.blocks.push_back(std::move(block));
    }
    return result;
}
