#pragma once
#include "AngleNet.h"
#include "CrnnNet.h"
#include "DbNet.h"
#include "DetectParams.h"
#include "EngineTypes.h"
#include "PaddedPicture.h"
#include "PixelView.h"
#include "WorkerPool.h"

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>

// Where the time of the last recognition went, in milliseconds of wall time per stage. The
// *InferenceMs parts are the time spent inside the model runtime, summed over the lines read
// side by side, so they can exceed their stage's wall time.
struct StageTimes {
    double decodeMs = 0;
    double detectionMs = 0;
    double detectionInferenceMs = 0;
    double orientationMs = 0;
    double orientationInferenceMs = 0;
    double recognitionMs = 0;
    double recognitionInferenceMs = 0;
    double totalMs = 0;
    size_t lines = 0;
    // Lines the classifier called turned whose upright reading was unsure, read turned as well.
    size_t secondReadings = 0;
};

// How an engine spends its thread budget on the lines of a page.
enum class LineScheduling {
    // As many lines in flight as there are threads, each run with one runtime thread: a
    // 48-pixel line is too small a tensor to keep several threads of one run busy.
    Concurrent,
    // One line after another, each run with every thread; the benchmark's reference.
    Sequential,
};

// The engine behind an exported handle: three nets, the workers that read a page's lines
// side by side, the last result and its text.
class OcrEngine {
public:
    OcrEngine();
    OcrEngine(const OcrEngine &) = delete;

    // An engine with its thread budget set and its models loaded by load, or null when a step
    // fails, after a line on standard error that says why. The load's lines go to *log when
    // given, and so does that line.
    static OcrEngine *create(int threadCount, const std::function<void(OcrEngine &, std::string *log)> &load,
                             std::string *log = nullptr);
    // The same with the models the library carries.
    static OcrEngine *createEmbedded(int threadCount, std::string *log = nullptr);
    OcrEngine &operator=(const OcrEngine &) = delete;

    // The thread budget: detection runs with n runtime threads; the lines are read as
    // scheduling says. Call before loading; n <= 0 leaves the choice to the runtime and the
    // number of cores.
    void setThreadCount(int n, LineScheduling scheduling = LineScheduling::Concurrent);
    int linesInFlight() const { return workers_->width(); }
    // The models the library carries. The load's lines go to *log when given, else to
    // standard error.
    void loadEmbedded(std::string *log = nullptr);
    void loadFromFiles(const std::string &det, const std::string &cls, const std::string &rec, const std::string &keys);

    // The four detect operations. They throw on model or image library errors, and leave the
    // result and the text empty when they do. The plain forms set only the text, and only
    // when something was found; the Ex forms replace the result and set the text to the
    // blocks' texts without separators. Input that is no picture (bytes that do not decode,
    // a path that is no readable regular file) changes nothing, except in detectPathEx,
    // where it is an empty result and an empty text.
    bool detectMemory(const void *data, size_t size, const DetectParams &params);
    int detectMemoryEx(const void *data, size_t size, const DetectParams &params);
    bool detectPath(const std::string &path, const DetectParams &params);
    int detectPathEx(const std::string &path, const DetectParams &params);

    // The Ex form over a picture already decoded: callers that hold one spare encoding it
    // into an image file for the engine to decode again. An invalid view gives no blocks.
    int detectPixelsEx(const PixelView &pixels, const DetectParams &params);

    // The pipeline over a decoded 8-bit picture, three channels (blue, green, red) or four
    // (the fourth ignored), read in place.
    EngineResult detectImage(cv::Mat image, const DetectParams &params);

    // Hands back to the system what recognitions grew and no longer use: the free chunks of
    // the sessions' shared arena and the free pages of the heap. The next recognition grows
    // them again, so a caller releases when it expects to stay idle. Must not overlap a
    // detect call on this engine; other engines may run meanwhile.
    void releaseMemory();

    void clearResult();
    const EngineResult &result() const { return result_; }
    const std::string &resultText() const { return resultText_; }
    const StageTimes &lastTimes() const { return times_; }
    // Whether the last detect call failed because its input could not be decoded, as
    // opposed to an image without text.
    bool lastInputUndecodable() const { return undecodable_; }

    static std::vector<cv::Mat> cropLineImages(const PaddedPicture &padded, const std::vector<TextBox> &boxes);

private:
    // region: the caller's picture inside the bordered one; longer: its longer side.
    EngineResult detect(const PaddedPicture &padded, const cv::Rect &region, int longer, const DetectParams &params);
    // The boxes in pixels of the bordered picture: in one run where the text stays legible at
    // maxSideLength, else at a legible scale in tiles.
    std::vector<TextBox> findTextBoxes(const PaddedPicture &padded, int longer, const DetectParams &params) const;
    std::vector<AngleResult> classifyLines(const std::vector<cv::Mat> &lineImages);
    std::vector<TextLine> readLines(const std::vector<cv::Mat> &lineImages, std::vector<AngleResult> &angles);
    // Reads the lines of those indexes (turned by 180 degrees when turned) into their places
    // in lines, side by side.
    void readInOrder(const std::vector<cv::Mat> &lineImages, std::vector<size_t> which, bool turned,
                     std::vector<TextLine> &lines);
    cv::Mat decode(const void *data, size_t size);
    // detectImage; a failure inside leaves no result and no text behind.
    EngineResult recognise(cv::Mat image, const DetectParams &params);
    // Replaces the result with r and the text with its blocks' texts; returns the block count.
    int keepResult(EngineResult r);
    void resetTimes();

    DbNet dbNet_;
    AngleNet angleNet_;
    CrnnNet crnnNet_;
    // Declared after the nets so that it is destroyed, and its threads joined, before them.
    std::unique_ptr<WorkerPool> workers_ = std::make_unique<WorkerPool>(1);
    std::string resultText_;
    EngineResult result_;
    StageTimes times_;
    bool undecodable_ = false;
};

// Reads a whole regular file; false for anything else or on a short read.
bool readRegularFile(const std::string &path, std::vector<unsigned char> &bytes);
// Mean of a line's character scores; 0 for an empty line.
float meanCharScore(const TextLine &line);
// The mean character score from which an upright reading of more than kShortReading
// characters is taken as it is, whatever the orientation model says. On 14 dense pages the
// model called 124 upright lines turned: all read upright with 0.9 or more, none better
// turned, and all but 12 of them (11 of at most two characters) with 0.95 or more. Of 385
// lines cut from the same pages and turned by 180 degrees, the upright readings of 25 scored
// 0.95 or more, each of at most two characters (bench/engine_bench/NOTES.md).
constexpr float kSureReading = 0.95f;
constexpr size_t kShortReading = 2;
