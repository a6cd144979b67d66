// Recognises images N times and reports where the time goes: decoding, detection,
// orientation, recognition and the rest, with the share spent outside model inference,
// the engine's start-up time and the peak memory.
//
//   engine_bench [-n RUNS] [--threads T] [--unclip RATIO] [--turn] [IMAGE...]
//
// Without images it measures the committed A4 page (150 dpi). When IMAGE has a .txt file
// beside it, the character F1 of the recognised text against it is printed too. --turn
// measures the images turned by 180 degrees.
#include "engine/OcrEngine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    int runs = 10;
    int threads = 4;
    DetectParams params; // the options EngineHolder recognises with
    params.unclipRatio = 1.0f;
    bool turn = false;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--unclip" && i + 1 < argc)
            params.unclipRatio = static_cast<float>(std::atof(argv[++i]));
        else if (arg == "--turn")
            turn = true;
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: %s [-n RUNS] [--threads T] [--unclip RATIO] [--turn] [IMAGE...]\n", argv[0]);
            return 0;
        } else
            images.push_back(arg);
    }
    if (images.empty())
        images.push_back(KARVO_BENCH_DIR "/a4_page.png");

    const auto startupBegin = std::chrono::steady_clock::now();
    OcrEngine engine;
    try {
        engine.setThreadCount(threads);
        engine.loadEmbedded();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "engine start failed: %s\n", e.what());
        return 1;
    }
    const double startupMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startupBegin).count();
    std::printf("engine start-up: %.1f ms (%d threads), memory after start-up: %.1f MB\n", startupMs, threads,
                peakMemoryMb());

    for (const std::string &path : images) {
        std::vector<unsigned char> bytes = readFile(path);
        if (turn && !bytes.empty()) {
            cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
            cv::rotate(image, image, cv::ROTATE_180);
            cv::imencode(".png", image, bytes);
        }
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            continue;
        }
        StageTimes sum;
        int blocks = 0;
        std::string text;
        // One warm-up run: the runtime allocates its buffers on the first inference.
        engine.detectMemoryEx(bytes.data(), bytes.size(), params);
        for (int r = 0; r < runs; ++r) {
            blocks = engine.detectMemoryEx(bytes.data(), bytes.size(), params);
            const StageTimes &t = engine.lastTimes();
            sum.decodeMs += t.decodeMs;
            sum.detectionMs += t.detectionMs;
            sum.detectionInferenceMs += t.detectionInferenceMs;
            sum.orientationMs += t.orientationMs;
            sum.orientationInferenceMs += t.orientationInferenceMs;
            sum.recognitionMs += t.recognitionMs;
            sum.recognitionInferenceMs += t.recognitionInferenceMs;
            sum.totalMs += t.totalMs;
        }
        for (const EngineBlock &b : engine.result().blocks)
            text += b.text + "\n";
        const double n = runs;
        const double total = sum.totalMs / n;
        const double inference = (sum.detectionInferenceMs + sum.orientationInferenceMs + sum.recognitionInferenceMs) / n;
        const double rest = total - (sum.decodeMs + sum.detectionMs + sum.orientationMs + sum.recognitionMs) / n;
        std::printf("\n%s%s: %zu bytes, %d blocks, mean of %d runs\n", path.c_str(), turn ? " (turned 180)" : "",
                    bytes.size(), blocks, runs);
        std::printf("  decode       %8.1f ms\n", sum.decodeMs / n);
        std::printf("  detection    %8.1f ms  (inference %.1f ms)\n", sum.detectionMs / n, sum.detectionInferenceMs / n);
        std::printf("  orientation  %8.1f ms  (inference %.1f ms)\n", sum.orientationMs / n,
                    sum.orientationInferenceMs / n);
        std::printf("  recognition  %8.1f ms  (inference %.1f ms)\n", sum.recognitionMs / n,
                    sum.recognitionInferenceMs / n);
        std::printf("  rest         %8.1f ms\n", rest);
        std::printf("  total        %8.1f ms\n", total);
        std::printf("  outside inference: %.1f ms = %.1f %% of the total\n", total - inference,
                    total > 0 ? 100.0 * (total - inference) / total : 0.0);

        const std::string truthPath = path.substr(0, path.rfind('.')) + ".txt";
        const std::vector<unsigned char> truth = readFile(truthPath);
        if (!truth.empty())
            std::printf("  character F1 against %s: %.4f\n", truthPath.c_str(),
                        characterF1(text, std::string(truth.begin(), truth.end())));
    }
    std::printf("\npeak memory: %.1f MB\n", peakMemoryMb());
    return 0;
}
