#include "AngleNet.h"

#include "ModelLoading.h"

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
    CV_Assert(image.type() == CV_8UC3 && !image.empty());
    const double aspect = static_cast<double>(image.cols) / static_cast<double>(image.rows);
    const int width = std::clamp(static_cast<int>(std::ceil(kInputHeight * aspect)), 1, kInputWidth);
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(width, kInputHeight), 0, 0, cv::INTER_LINEAR);

    const size_t plane = static_cast<size_t>(kInputHeight) * kInputWidth;
    std::vector<float> input(3 * plane, 0.0f);
    for (int y = 0; y < kInputHeight; ++y) {
        const unsigned char *row = resized.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                input[c * plane + static_cast<size_t>(y) * kInputWidth + x] = (row[x * 3 + c] - kMean) * kNorm;
        }
    }
    return input;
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

AngleResult AngleNet::classify(const cv::Mat &image) const
{
    const std::vector<float> input = prepareInput(image);
    const ModelOutput output = session_.run(input, {1, 3, kInputHeight, kInputWidth});
    if (output.size() < 2)
        throw std::runtime_error("orientation model returned fewer than two values");
    return decide(output.data()[0], output.data()[1]);
}
