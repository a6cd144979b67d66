#include "CrnnNet.h"

#include "LatinContext.h"
#include "ModelLoading.h"
#include "PlanarInput.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

CrnnNet::CrnnNet() : session_("CrnnNet") {}

std::vector<std::string> splitKeys(const char *data, size_t size)
{
    std::vector<std::string> keys;
    if (!data || size == 0)
        return keys;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            keys.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    if (start < size)
        keys.emplace_back(data + start, size - start);
    return keys;
}

void CrnnNet::checkKeys() const
{
    if (keys_.empty()) {
        std::fprintf(stderr, "CrnnNet: character list is empty\n");
        throw std::runtime_error("character list is empty");
    }
    const int64_t classes = session_.outputLastDim();
    if (classes > 0 && static_cast<uint64_t>(classes) != keys_.size()) {
        std::fprintf(stderr, "CrnnNet: character list has %zu entries but the recognition model has %lld classes\n",
                     keys_.size(), static_cast<long long>(classes));
        throw std::runtime_error("character list does not match the recognition model");
    }
}

void CrnnNet::loadFromMemory(const void *model, size_t modelSize, const char *keys, size_t keysSize)
{
    // Recognition is most of a page's time, and its activations run as chains of small
    // operators: folded at load (ModelFolding.h). The orientation model is loaded as it is:
    // it is a few percent of a page, and its scores would change in their last digits.
    loadModelFromMemory(session_, "CrnnNet", "rec", model, modelSize, /*fold=*/true);
    std::fprintf(stderr, "CrnnNet: Loading keys, size=%zu bytes\n", keysSize);
    keys_ = splitKeys(keys, keysSize);
    checkKeys();
    std::fprintf(stderr, "CrnnNet: total keys size(%zu)\n", keys_.size());
}

void CrnnNet::loadFromFiles(const std::string &modelPath, const std::string &keysPath)
{
    // The list is read before the model so that a missing list fails without the cost of a
    // session.
    std::ifstream file(keysPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "The keys.txt file was not found\n");
        throw std::runtime_error("The keys.txt file was not found");
    }
    std::vector<std::string> keys;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        keys.push_back(line);
    }
    if (keys.empty()) {
        std::fprintf(stderr, "CrnnNet: character list is empty\n");
        throw std::runtime_error("character list is empty");
    }
    keys.insert(keys.begin(), "#");
    keys.push_back(" ");

    session_.loadFromFile(modelPath);
    keys_ = std::move(keys);
    checkKeys();
    std::fprintf(stderr, "total keys size(%zu)\n", keys_.size());
}

namespace {

// One entry of the greedy path, with what the blank steps before it say about a space.
struct Emission {
    uint64_t key;
    float score;
    // The chance that the model wrote a space in the blank steps since the previous entry:
    // 1 - product of (1 - space score) over them.
    float spaceBefore;
};

// The greedy path: the first maximum of each step, repeats merged, blanks and classes without
// an entry dropped. space is the class of the list's space entry, 0 when it has none.
std::vector<Emission> greedyPath(const float *values, size_t count, uint64_t steps, uint64_t classes, size_t keys,
                                 uint64_t space)
{
    std::vector<Emission> path;
    if (classes == 0 || count / classes < steps)
        steps = classes == 0 ? 0 : count / classes;
    uint64_t previous = 0;
    double noSpace = 1.0;
    for (uint64_t t = 0; t < steps; ++t) {
        const float *row = values + t * classes;
        uint64_t best = 0;
        float bestValue = row[0];
        for (uint64_t k = 1; k < classes; ++k) {
            if (row[k] > bestValue) {
                bestValue = row[k];
                best = k;
            }
        }
        if (best > 0 && best < keys && (t == 0 || best != previous)) {
            path.push_back({best, bestValue, static_cast<float>(1.0 - noSpace)});
            noSpace = 1.0;
        } else if (best == 0 && space > 0) {
            noSpace *= 1.0 - std::clamp(static_cast<double>(row[space]), 0.0, 1.0);
        }
        previous = best;
    }
    return path;
}

} // namespace

TextLine decodeCtc(const std::vector<float> &values, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    return decodeCtc(values.data(), values.size(), steps, classes, keys);
}

TextLine decodeCtc(const float *values, size_t count, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    TextLine line;
    for (const Emission &e : greedyPath(values, count, steps, classes, keys.size(), 0)) {
        line.text += keys[e.key];
        line.charScores.push_back(e.score);
    }
    return line;
}

TextLine decodeCtcSpaced(const float *values, size_t count, uint64_t steps, uint64_t classes,
                         const std::vector<std::string> &keys)
{
    const uint64_t space = !keys.empty() && keys.back() == " " ? keys.size() - 1 : 0;
    const std::vector<Emission> path = greedyPath(values, count, steps, classes, keys.size(), space);
    TextLine line;
    for (size_t i = 0; i < path.size(); ++i) {
        const std::string &key = keys[path[i].key];
        if (i > 0 && path[i].spaceBefore >= kRecoveredSpaceChance && path[i].key != space &&
            path[i - 1].key != space && spacedScript(firstCodepoint(key)) &&
            spacedScript(firstCodepoint(keys[path[i - 1].key]))) {
            line.text += ' ';
            line.charScores.push_back(path[i].spaceBefore);
        }
        line.text += key;
        line.charScores.push_back(path[i].score);
    }
    return line;
}

TextLine CrnnNet::getTextLine(const cv::Mat &image) const
{
    if (image.empty() || image.rows <= 0)
        return TextLine();
    const float scale = static_cast<float>(dstHeight_) / static_cast<float>(image.rows);
    const int width = static_cast<int>(static_cast<float>(image.cols) * scale);
    if (width <= 0)
        return TextLine();
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, dstHeight_), 0, 0, cv::INTER_LINEAR);
    const std::vector<float> input = toPlanarNormalized(resized, meanValues_, normValues_);
    const ModelOutput output = session_.run(input, {1, resized.channels(), resized.rows, resized.cols});
    if (output.shape.size() < 3 || output.shape[1] < 0 || output.shape[2] < 0)
        throw std::runtime_error("recognition model returned an unexpected shape");
    TextLine line = decodeCtcSpaced(output.data(), output.size(), static_cast<uint64_t>(output.shape[1]),
                                    static_cast<uint64_t>(output.shape[2]), keys_);
    settleConfusables(line.text);
    return line;
}

std::vector<TextLine> CrnnNet::recognizeLines(const std::vector<cv::Mat> &images) const
{
    std::vector<TextLine> lines(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        lines[i] = getTextLine(images[i]);
        lines[i].time = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    return lines;
}
