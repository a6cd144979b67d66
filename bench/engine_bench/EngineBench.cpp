// Recognises images with two engines of the same thread budget, one reading a page's lines
// one after another (each model run with every thread) and one reading them side by side
// (one runtime thread per line), and reports side by side where the time goes: decoding,
// detection, orientation, recognition and the rest, the engines' start-up times, their peak
// memory, pages per second, and whether both gave the same blocks.
//
//   engine_bench [-n RUNS] [--threads T] [--unclip RATIO] [--crop-unclip RATIO] [--turn] [IMAGE...]
//   engine_bench --handover [-n RUNS] [IMAGE...]
//
// Without images it measures the committed A4 page (150 dpi). With several images (a folder
// of pages: dir/*.png) the stage times are means per page. When IMAGE has a .txt file beside
// it, the character F1 of the recognised text against it is printed too. --turn measures the
// images turned by 180 degrees. The runs of the two engines alternate, so that a machine
// whose load changes during the run slows both alike.
//
// --handover measures how a page the program has decoded reaches the engine, per page, the
// two ways in turns on one engine: encoded as a BMP file (on white, with Qt's writer) that
// the engine decodes again, as the program did, or read in place (engineInput()), as it does.
#include "documents/ImageInput.h"
#include "engine/OcrEngine.h"

#include <QBuffer>
#include <QImage>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 code points, whitespace dropped: layout and spacing are not what is measured.
std::vector<std::string> codePoints(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string cp = s.substr(i, n);
        if (cp != " " && cp != "\n" && cp != "\t" && cp != "\r")
            out.push_back(cp);
        i += n;
    }
    return out;
}

// Bag-of-characters F1 between recognised text and ground truth.
double characterF1(const std::string &recognised, const std::string &truth)
{
    std::map<std::string, int> want;
    for (const std::string &cp : codePoints(truth))
        ++want[cp];
    const std::vector<std::string> got = codePoints(recognised);
    int matched = 0, truthCount = 0;
    for (const auto &kv : want)
        truthCount += kv.second;
    for (const std::string &cp : got) {
        auto it = want.find(cp);
        if (it != want.end() && it->second > 0) {
            --it->second;
            ++matched;
        }
    }
    if (got.empty() || truthCount == 0)
        return 0.0;
    const double precision = static_cast<double>(matched) / static_cast<double>(got.size());
    const double recall = static_cast<double>(matched) / static_cast<double>(truthCount);
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

double peakMemoryMb()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Options {
    int runs = 10;
    int threads = 4;
    DetectParams params;  // the options EngineHolder recognises with
    bool turn = false;
    std::vector<std::string> images;
    std::string peakOf;  // internal: measure the peak memory of one engine alone
    bool handover = false;
};

struct Image {
    std::string path;
    std::vector<unsigned char> bytes;
};

std::vector<Image> loadImages(const Options &o)
{
    std::vector<Image> images;
    for (const std::string &path : o.images) {
        std::vector<unsigned char> bytes = readFile(path);
        if (o.turn && !bytes.empty()) {
            cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
            cv::rotate(image, image, cv::ROTATE_180);
            cv::imencode(".png", image, bytes);
        }
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            continue;
        }
        images.push_back({path, std::move(bytes)});
    }
    return images;
}

struct Side {
    const char *name = "";
    LineScheduling scheduling = LineScheduling::Concurrent;
    std::unique_ptr<OcrEngine> engine;
    double startupMs = 0;
    StageTimes sum;                     // over every measured run of every image
    std::vector<EngineResult> results;  // of the last run, per image
};

std::unique_ptr<OcrEngine> startEngine(int threads, LineScheduling scheduling, double &startupMs)
{
    const auto started = Clock::now();
    auto engine = std::make_unique<OcrEngine>();
    engine->setThreadCount(threads, scheduling);
    engine->loadEmbedded();
    startupMs = msSince(started);
    return engine;
}

void add(StageTimes &sum, const StageTimes &t)
{
    sum.decodeMs += t.decodeMs;
    sum.detectionMs += t.detectionMs;
    sum.detectionInferenceMs += t.detectionInferenceMs;
    sum.orientationMs += t.orientationMs;
    sum.orientationInferenceMs += t.orientationInferenceMs;
    sum.recognitionMs += t.recognitionMs;
    sum.recognitionInferenceMs += t.recognitionInferenceMs;
    sum.totalMs += t.totalMs;
    sum.lines += t.lines;
    sum.secondReadings += t.secondReadings;
}

// How two results of one image differ. Texts, boxes, orientation classes and the number and
// order of blocks must be the same and are listed one by one where they are not; scores that
// the runtime sums differently with other thread counts are summed up as largest deviations.
struct Comparison {
    std::vector<std::string> differences;
    size_t charScoreBlocks = 0;  // blocks whose character scores differ
    float charScoreLargest = 0;
    size_t angleScoreBlocks = 0;
    float angleScoreLargest = 0;
};

void compare(const EngineResult &a, const EngineResult &b, Comparison &c)
{
    if (a.blocks.size() != b.blocks.size()) {
        c.differences.push_back(std::to_string(a.blocks.size()) + " vs " + std::to_string(b.blocks.size()) + " blocks");
        return;
    }
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        const EngineBlock &x = a.blocks[i];
        const EngineBlock &y = b.blocks[i];
        const std::string at = "block " + std::to_string(i) + ": ";
        if (x.text != y.text)
            c.differences.push_back(at + "text \"" + x.text + "\" vs \"" + y.text + "\"");
        else if (x.charScores != y.charScores) {
            ++c.charScoreBlocks;
            for (size_t k = 0; k < x.charScores.size() && k < y.charScores.size(); ++k)
                c.charScoreLargest = std::max(c.charScoreLargest, std::abs(x.charScores[k] - y.charScores[k]));
        }
        if (x.angleIndex != y.angleIndex)
            c.differences.push_back(at + "angle " + std::to_string(x.angleIndex) + " vs " +
                                    std::to_string(y.angleIndex));
        else if (x.angleScore != y.angleScore) {
            ++c.angleScoreBlocks;
            c.angleScoreLargest = std::max(c.angleScoreLargest, std::abs(x.angleScore - y.angleScore));
        }
        if (x.points != y.points || x.boxScore != y.boxScore)
            c.differences.push_back(at + "box");
    }
}

void printRow(const char *label, double a, double b, const char *unit = "ms")
{
    std::printf("  %-26s %10.1f %-3s %10.1f %-3s\n", label, a, unit, b, unit);
}

// Runs one engine alone over the images (a warm-up and one run each) and prints its peak
// resident memory; the parent process runs this in a child per engine.
int measurePeak(const Options &o)
{
    const LineScheduling scheduling =
        o.peakOf == "sequential" ? LineScheduling::Sequential : LineScheduling::Concurrent;
    double startupMs = 0;
    std::unique_ptr<OcrEngine> engine = startEngine(o.threads, scheduling, startupMs);
    for (const Image &image : loadImages(o)) {
        for (int r = 0; r < 2; ++r)
            engine->detectMemoryEx(image.bytes.data(), image.bytes.size(), o.params);
    }
    std::printf("%.1f\n", peakMemoryMb());
    return 0;
}

// Peak memory of one engine alone, from a child process running this program.
double childPeak(const Options &o, const char *scheduling)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    std::string command = std::string("'") + self + "' --peak-of " + scheduling + " --threads " +
                          std::to_string(o.threads) + " --unclip " + std::to_string(o.params.unclipRatio) +
                          " --crop-unclip " + std::to_string(o.params.cropUnclipRatio);
    if (o.turn)
        command += " --turn";
    for (const std::string &path : o.images)
        command += " '" + path + "'";
    command += " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double mb = -1;
    if (std::fscanf(pipe, "%lf", &mb) != 1)
        mb = -1;
    pclose(pipe);
    return mb;
}

struct HandoverSum {
    double handMs = 0;    // the program's part: encoding, or making the view
    double engineMs = 0;  // the engine's reading of it: decoding, or converting
    double totalMs = 0;   // hand-over and the whole recognition
};

int measureHandover(const Options &o)
{
    double startupMs = 0;
    std::unique_ptr<OcrEngine> engine = startEngine(o.threads, LineScheduling::Concurrent, startupMs);
    HandoverSum bmp, pixels;
    int pages = 0;
    for (const Image &image : loadImages(o)) {
        const QImage page = QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
        if (page.isNull())
            continue;
        ++pages;
        auto viaBmp = [&](HandoverSum *sum) {
            const auto started = Clock::now();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            flattenOnWhite(page).save(&buffer, "BMP");
            const double encodeMs = msSince(started);
            engine->detectMemoryEx(bytes.constData(), static_cast<size_t>(bytes.size()), o.params);
            if (sum) {
                sum->handMs += encodeMs;
                sum->engineMs += engine->lastTimes().decodeMs;
                sum->totalMs += msSince(started);
            }
        };
        auto inPlace = [&](HandoverSum *sum) {
            const auto started = Clock::now();
            const EngineInput input = engineInput(page);
            const double viewMs = msSince(started);
            engine->detectPixelsEx(input.pixels(), o.params);
            if (sum) {
                sum->handMs += viewMs;
                sum->engineMs += engine->lastTimes().decodeMs;
                sum->totalMs += msSince(started);
            }
        };
        viaBmp(nullptr);
        inPlace(nullptr);
        for (int r = 0; r < o.runs; ++r) {
            viaBmp(&bmp);
            inPlace(&pixels);
        }
    }
    if (pages == 0)
        return 1;
    const double n = static_cast<double>(o.runs) * pages;
    std::printf("%d page(s), %d threads, mean of %d runs per page, the two ways in turns\n", pages, o.threads, o.runs);
    std::printf("  %-26s %14s %14s\n", "", "BMP file", "pixels");
    printRow("hand-over, program", bmp.handMs / n, pixels.handMs / n);
    printRow("hand-over, engine", bmp.engineMs / n, pixels.engineMs / n);
    printRow("hand-over in all", (bmp.handMs + bmp.engineMs) / n, (pixels.handMs + pixels.engineMs) / n);
    printRow("total per page", bmp.totalMs / n, pixels.totalMs / n);
    std::printf("  gain per page: %.1f ms (%.1f %% of the page)\n", (bmp.totalMs - pixels.totalMs) / n,
                bmp.totalMs > 0 ? 100.0 * (bmp.totalMs - pixels.totalMs) / bmp.totalMs : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    o.params.unclipRatio = 1.0f;
    o.params.cropUnclipRatio = 1.5f;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            o.threads = std::atoi(argv[++i]);
        else if (arg == "--unclip" && i + 1 < argc)
            o.params.unclipRatio = static_cast<float>(std::atof(argv[++i]));
        else if (arg == "--crop-unclip" && i + 1 < argc)
            o.params.cropUnclipRatio = static_cast<float>(std::atof(argv[++i]));
        else if (arg == "--turn")
            o.turn = true;
        else if (arg == "--peak-of" && i + 1 < argc)
            o.peakOf = argv[++i];
        else if (arg == "--handover")
            o.handover = true;
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: %s [-n RUNS] [--threads T] [--unclip RATIO] [--crop-unclip RATIO] [--turn] [IMAGE...]\n"
                        "       %s --handover [-n RUNS] [IMAGE...]\n",
                        argv[0], argv[0]);
            return 0;
        } else
            o.images.push_back(arg);
    }
    if (o.images.empty())
        o.images.push_back(KARVO_BENCH_DIR "/a4_page.png");

    try {
        if (!o.peakOf.empty())
            return measurePeak(o);
        if (o.handover)
            return measureHandover(o);

        // Each engine's memory is measured alone, before this process starts its own two.
        const double peakSequential = childPeak(o, "sequential");
        const double peakConcurrent = childPeak(o, "concurrent");

        const std::vector<Image> images = loadImages(o);
        if (images.empty())
            return 1;
        Side sides[2];
        sides[0].name = "sequential";
        sides[0].scheduling = LineScheduling::Sequential;
        sides[1].name = "concurrent";
        sides[1].scheduling = LineScheduling::Concurrent;
        for (Side &side : sides) {
            side.engine = startEngine(o.threads, side.scheduling, side.startupMs);
            side.results.resize(images.size());
        }

        for (size_t i = 0; i < images.size(); ++i) {
            const Image &image = images[i];
            // One warm-up run each: the runtime allocates its buffers on the first inference.
            for (Side &side : sides)
                side.engine->detectMemoryEx(image.bytes.data(), image.bytes.size(), o.params);
            for (int r = 0; r < o.runs; ++r) {
                for (Side &side : sides) {
                    side.engine->detectMemoryEx(image.bytes.data(), image.bytes.size(), o.params);
                    add(side.sum, side.engine->lastTimes());
                }
            }
            for (Side &side : sides)
                side.results[i] = side.engine->result();
        }

        const Side &a = sides[0];
        const Side &b = sides[1];
        const double n = static_cast<double>(o.runs) * static_cast<double>(images.size());
        size_t blocks = 0;
        for (const EngineResult &r : b.results)
            blocks += r.blocks.size();
        std::printf("%zu image(s)%s, %zu blocks, %d threads, mean of %d runs per image\n", images.size(),
                    o.turn ? " turned 180" : "", blocks, o.threads, o.runs);
        std::printf("  %-26s %14s %14s\n", "", a.name, b.name);
        printRow("engine start-up", a.startupMs, b.startupMs);
        printRow("decode", a.sum.decodeMs / n, b.sum.decodeMs / n);
        printRow("detection", a.sum.detectionMs / n, b.sum.detectionMs / n);
        printRow("  inference", a.sum.detectionInferenceMs / n, b.sum.detectionInferenceMs / n);
        printRow("orientation", a.sum.orientationMs / n, b.sum.orientationMs / n);
        printRow("  inference, all lines", a.sum.orientationInferenceMs / n, b.sum.orientationInferenceMs / n);
        char recognition[64];
        std::snprintf(recognition, sizeof recognition, "recognition (%.0f+%.0f lines)",
                      static_cast<double>(b.sum.lines) / n, static_cast<double>(b.sum.secondReadings) / n);
        printRow(recognition, a.sum.recognitionMs / n, b.sum.recognitionMs / n);
        printRow("  inference, all lines", a.sum.recognitionInferenceMs / n, b.sum.recognitionInferenceMs / n);
        auto rest = [&](const Side &s) {
            return (s.sum.totalMs - s.sum.decodeMs - s.sum.detectionMs - s.sum.orientationMs - s.sum.recognitionMs) / n;
        };
        printRow("rest", rest(a), rest(b));
        printRow("total per page", a.sum.totalMs / n, b.sum.totalMs / n);
        printRow("pages per second", a.sum.totalMs > 0 ? 1000.0 * n / a.sum.totalMs : 0.0,
                 b.sum.totalMs > 0 ? 1000.0 * n / b.sum.totalMs : 0.0, "");
        printRow("peak memory, engine alone", peakSequential, peakConcurrent, "MB");
        const double inference =
            (a.sum.detectionInferenceMs + a.sum.orientationInferenceMs + a.sum.recognitionInferenceMs) / n;
        std::printf("  sequential outside inference: %.1f ms = %.1f %% of its total\n", a.sum.totalMs / n - inference,
                    a.sum.totalMs > 0 ? 100.0 * (a.sum.totalMs / n - inference) / (a.sum.totalMs / n) : 0.0);
        std::printf("  concurrent speed-up: %.2fx\n", b.sum.totalMs > 0 ? a.sum.totalMs / b.sum.totalMs : 0.0);

        Comparison c;
        for (size_t i = 0; i < images.size(); ++i) {
            const size_t before = c.differences.size();
            compare(a.results[i], b.results[i], c);
            for (size_t k = before; k < c.differences.size(); ++k)
                c.differences[k] = images[i].path + ": " + c.differences[k];
        }
        if (c.differences.empty())
            std::printf(
                "  sequential and concurrent: same texts, boxes, orientations and block order on every image\n");
        for (const std::string &d : c.differences)
            std::printf("  sequential and concurrent differ: %s\n", d.c_str());
        std::printf("  scores that differ in their last bits (the runtime splits its sums differently over"
                    " several threads than over one): character scores in %zu of %zu blocks, by up to %.1g; "
                    "orientation scores in %zu"
                    " blocks, by up to %.1g\n",
                    c.charScoreBlocks, blocks, static_cast<double>(c.charScoreLargest), c.angleScoreBlocks,
                    static_cast<double>(c.angleScoreLargest));

        for (size_t i = 0; i < images.size(); ++i) {
            const std::string &path = images[i].path;
            const std::string truthPath = path.substr(0, path.rfind('.')) + ".txt";
            const std::vector<unsigned char> truth = readFile(truthPath);
            if (truth.empty())
                continue;
            std::string text;
            for (const EngineBlock &block : b.results[i].blocks)
                text += block.text + "\n";
            std::printf("  character F1 against %s: %.4f\n", truthPath.c_str(),
                        characterF1(text, std::string(truth.begin(), truth.end())));
        }
        std::printf("peak memory of this process (both engines): %.1f MB\n", peakMemoryMb());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "engine_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
