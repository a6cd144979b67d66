#include "CrnnNet.h"

#include "ModelLoading.h"
#include "PlanarInput.h"

#include <opencv2/imgproc.hpp>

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

void CrnnNet::checkKeys(std::string *log) const
{
    if (keys_.empty()) {
        reportLoad(log, "CrnnNet: character list is empty\n");
        throw std::runtime_error("character list is empty");
    }
    const int64_t classes = session_.outputLastDim();
    if (classes > 0 && static_cast<uint64_t>(classes) != keys_.size()) {
        reportLoad(log, "CrnnNet: character list has %zu entries but the recognition model has %lld classes\n",
                   keys_.size(), static_cast<long long>(classes));
        throw std::runtime_error("character list does not match the recognition model");
    }
}

void CrnnNet::takeKeys(const char *keys, size_t size, std::string *log)
{
    reportLoad(log, "CrnnNet: Loading keys, size=%zu bytes\n", size);
    keys_ = splitKeys(keys, size);
    checkKeys(log);
    reportLoad(log, "CrnnNet: total keys size(%zu)\n", keys_.size());
}

void CrnnNet::loadFromMemory(const void *model, size_t modelSize, const char *keys, size_t keysSize)
{
    loadModelFromMemory(session_, "CrnnNet", model, modelSize);
    takeKeys(keys, keysSize, nullptr);
}

void CrnnNet::loadEmbedded(const EmbeddedModel &model, const EmbeddedBlob &keys, std::string *log)
{
    loadEmbeddedModel(session_, "CrnnNet", "rec", model, log);
    takeKeys(static_cast<const char *>(keys.data), keys.size, log);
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

TextLine decodeCtc(const std::vector<float> &values, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    return decodeCtc(values.data(), values.size(), steps, classes, keys);
}

TextLine decodeCtc(const float *values, size_t count, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys)
{
    TextLine line;
    if (classes == 0 || count / classes < steps)
        steps = classes == 0 ? 0 : count / classes;
    uint64_t previous = 0;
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
        if (best > 0 && best < keys.size() && (t == 0 || best != previous)) {
            line.text += keys[best];
            line.charScores.push_back(bestValue);
        }
        previous = best;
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
    const PlanarBuffer input = toPlanarNormalized(resized, meanValues_, normValues_);
    const ModelOutput output = session_.run(input, {1, resized.channels(), resized.rows, resized.cols});
    if (output.shape.size() < 3 || output.shape[1] < 0 || output.shape[2] < 0)
        throw std::runtime_error("recognition model returned an unexpected shape");
    return decodeCtc(output.data(), output.size(), static_cast<uint64_t>(output.shape[1]),
                     static_cast<uint64_t>(output.shape[2]), keys_);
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
