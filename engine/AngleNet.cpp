/*
 * Sorts text lines into upright or turned by running an orientation model through a ModelSession
 * loaded from memory, the embedded copy or a file. Each line image is resized to the fixed input
 * height, normalised into a planar block and zero-padded on the right. A batch packs one such
 * block per line into one buffer, so a single run covers them all. The model yields two scores per
 * line, and decide turns each pair into a result.
 */
#include "AngleNet.h"

#include "ModelLoading.h"
#include "PlanarInput.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

AngleNet::AngleNet() : session_("AngleNet") {}

void AngleNet::loadFromMemory(const void *data, size_t size)
{
    loadModelFromMemory(session_, "AngleNet", data, size);
    std::fprintf(stderr, "AngleNet: Model initialized successfully\n");
}

void AngleNet::loadEmbedded(const EmbeddedModel &model, std::string *log)
{
    loadEmbeddedModel(session_, "AngleNet", "cls", model, log);
    reportLoad(log, "AngleNet: Model initialized successfully\n");
}

void AngleNet::loadFromFile(const std::string &path)
{
    session_.loadFromFile(path);
}

std::vector<float> AngleNet::prepareInput(const cv::Mat &image)
{
    std::vector<float> input(3 * static_cast<size_t>(kInputHeight) * kInputWidth);
    prepareInput(image, input.data());
    return input;
}

void AngleNet::prepareInput(const cv::Mat &image, float *input)
{
    CV_Assert(image.type() == CV_8UC3 && !image.empty());
    const double aspect = static_cast<double>(image.cols) / static_cast<double>(image.rows);
    // The width keeps the line's aspect ratio at height 48, clamped to 1..192: a 30 x 200 line
    // asks for about 320 and is cut to 192, while a 48 x 60 line gives 60.
    const int width = std::clamp(static_cast<int>(std::ceil(kInputHeight * aspect)), 1, kInputWidth);
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, kInputHeight), 0, 0, cv::INTER_LINEAR);

    const size_t plane = static_cast<size_t>(kInputHeight) * kInputWidth;
    for (int y = 0; y < kInputHeight; ++y) {
        const unsigned char *row = resized.ptr<unsigned char>(y);
        for (int c = 0; c < 3; ++c) {
            float *out = input + c * plane + static_cast<size_t>(y) * kInputWidth;
            for (int x = 0; x < width; ++x)
                out[x] = (row[x * 3 + c] - kMean) * kNorm;
            // Columns past the resized width get 0, the normalised value of mid-grey 127.5, in
            // each channel plane.
            std::fill(out + width, out + kInputWidth, 0.0f);
        }
    }
}

AngleResult AngleNet::decide(float upright, float turned)
{
    AngleResult r;
    r.scores[0] = upright;
    r.scores[1] = turned;
    if (turned > upright) {
        r.index = 1;
        r.score = turned;
    } else {
        r.index = 0;
        r.score = upright;
    }
    return r;
}

std::vector<AngleResult> AngleNet::classify(const cv::Mat *const *images, size_t count) const
{
    std::vector<AngleResult> results;
    if (count == 0)
        return results;
    const size_t perLine = 3 * static_cast<size_t>(kInputHeight) * kInputWidth;
    PlanarBuffer input(count * perLine);
    for (size_t i = 0; i < count; ++i)
        prepareInput(*images[i], input.data() + i * perLine);
    const ModelOutput output = session_.run(input, {static_cast<int64_t>(count), 3, kInputHeight, kInputWidth});
    if (output.size() < 2 * count)
        throw std::runtime_error("orientation model returned fewer than two values a line");
    results.reserve(count);
    for (size_t i = 0; i < count; ++i)
        results.push_back(decide(output.data()[2 * i], output.data()[2 * i + 1]));
    return results;
}

AngleResult AngleNet::classify(const cv::Mat &image) const
{
    const std::vector<float> input = prepareInput(image);
    const ModelOutput output = session_.run(input, {1, 3, kInputHeight, kInputWidth});
    if (output.size() < 2)
        throw std::runtime_error("orientation model returned fewer than two values");
    return decide(output.data()[0], output.data()[1]);
}
