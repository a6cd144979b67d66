/*
 * Turns a picture into text boxes. getTextBoxes resizes the image to the scale's detector size,
 * makes the planar normalized input, runs the model once, turns the probability map into bytes,
 * then thresholds and dilates it. extractTextBoxes cuts the dilated map into regions and scores
 * each region's rotated rectangle against the float map. It grows the regions that pass into
 * corners in source pixels. The float map is a view into the model output's memory, so that output
 * has to outlive every read of the map.
 */
#include "DbNet.h"

#include "DetectionGeometry.h"
#include "FaintLineShape.h"
#include "MarkedLine.h"
#include "ModelLoading.h"
#include "PlanarInput.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// The corners of a region grown by the ratio, in pixels of the source image; false when the
// growth leaves nothing worth reading.
bool growCorners(const std::array<cv::Point2f, 4> &corners, float ratio, const ScaleParam &scale,
                 std::vector<cv::Point> &out)
{
    // A grown box under about one pixel on both sides has nothing left to read.
    const cv::RotatedRect grown = expandBox(corners, ratio);
    if (static_cast<double>(grown.size.height) < 1.001 && static_cast<double>(grown.size.width) < 1.001)
        return false;
    float grownLonger = 0.0f;
    const std::array<cv::Point2f, 4> grownCorners = orderCorners(grown, grownLonger);
    // The longer side is in detector pixels, so a grown box shorter than 5 of them is dropped
    // whatever the source scale.
    if (grownLonger < 5.0f)
        return false;
    out.reserve(4);
    for (const cv::Point2f &p : grownCorners) {
        // Dividing by the scale's ratios maps detector pixels back to the source, and the clamp
        // keeps corners inside it: x 200 at ratioW 0.5 gives 400, and a corner past the right edge
        // becomes srcW - 1.
        const int x = static_cast<int>(p.x / scale.ratioW);
        const int y = static_cast<int>(p.y / scale.ratioH);
        out.emplace_back(std::clamp(x, 0, scale.srcW - 1), std::clamp(y, 0, scale.srcH - 1));
    }
    return true;
}

}  // namespace

DbNet::DbNet() : session_("DbNet") {}

void DbNet::loadFromMemory(const void *data, size_t size)
{
    loadModelFromMemory(session_, "DbNet", data, size);
    std::fprintf(stderr, "DbNet: Model initialized successfully\n");
}

void DbNet::loadEmbedded(const EmbeddedModel &model, std::string *log)
{
    loadEmbeddedModel(session_, "DbNet", "det", model, log);
    reportLoad(log, "DbNet: Model initialized successfully\n");
}

void DbNet::loadFromFile(const std::string &path)
{
    session_.loadFromFile(path);
}

cv::Mat probabilityToBytes(const cv::Mat &probabilityMap)
{
    CV_Assert(probabilityMap.type() == CV_32FC1);
    cv::Mat bytes(probabilityMap.size(), CV_8UC1);
    for (int y = 0; y < probabilityMap.rows; ++y) {
        const float *in = probabilityMap.ptr<float>(y);
        unsigned char *out = bytes.ptr<unsigned char>(y);
        for (int x = 0; x < probabilityMap.cols; ++x) {
            const float v = in[x] * 255.0f;
            // The negated comparison sends NaN and negative values to 0, values at or above 255
            // saturate, and the rest truncate: 0.5 gives 127.5, which becomes 127.
            out[x] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(v));
        }
    }
    return bytes;
}

namespace {

// A region under the threshold that is a line with an icon at one end is taken as the line
// alone when that scores enough: corners and score then become the line's.
void takeLineWithoutEndMarks(const std::vector<cv::Point> &contour, const cv::Mat &probabilityMap,
                             float boxScoreThreshold, std::array<cv::Point2f, 4> &corners, float &score)
{
    const std::vector<cv::Point> line = lineWithoutEndMarks(contour);
    // Fewer than three points cannot form a region, so corners and score stay as they were.
    if (line.size() < 3)
        return;
    float longer = 0.0f;
    const std::array<cv::Point2f, 4> lineCorners = orderCorners(cv::minAreaRect(line), longer);
    if (longer < 3.0f)
        return;
    // The line is scored over its own contour, not over its rectangle, so a line that fills only
    // part of its box is not judged by the empty corners.
    const float lineScore = regionMeanScore(line, probabilityMap);
    if (lineScore >= boxScoreThreshold) {
        corners = lineCorners;
        score = lineScore;
    }
}

}  // namespace

std::vector<TextBox> extractTextBoxes(const cv::Mat &probabilityMap, const cv::Mat &dilatedMap, const ScaleParam &scale,
                                      float boxScoreThreshold, float unclipRatio, float cropUnclipRatio,
                                      size_t maxContours, size_t *lowScoreRegions, std::vector<cv::Rect> *faintLines)
{
    // A second growth is made only when a positive crop ratio differs from the box's; otherwise
    // cropPoints stays empty.
    const bool ownCrop = cropUnclipRatio > 0.0f && cropUnclipRatio != unclipRatio;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(dilatedMap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    std::vector<TextBox> boxes;
    size_t lowScore = 0;
    // Only the first maxContours contours in findContours' order are looked at, which bounds the
    // work on noisy pictures.
    const size_t count = std::min(contours.size(), maxContours);
    for (size_t i = 0; i < count; ++i) {
        const std::vector<cv::Point> &contour = contours[i];
        if (contour.size() < 3)
            continue;
        float longer = 0.0f;
        std::array<cv::Point2f, 4> corners = orderCorners(cv::minAreaRect(contour), longer);
        if (longer < 3.0f)
            continue;
        float score = boxMeanScore(corners, probabilityMap);
        if (score < boxScoreThreshold)
            takeLineWithoutEndMarks(contour, probabilityMap, boxScoreThreshold, corners, score);
        // The retry may have raised the score, so the threshold is tested again before the region
        // is counted as low.
        if (score < boxScoreThreshold) {
            ++lowScore;
            if (faintLines && looksLikeFaintLine(corners, score))
                faintLines->push_back(sourceBounds(corners, scale));
            continue;
        }
        TextBox box;
        box.score = score;
        if (!growCorners(corners, unclipRatio, scale, box.points))
            continue;
        // A box whose crop growth leaves nothing is dropped as a whole, even though its reported
        // corners were grown.
        if (ownCrop && !growCorners(corners, cropUnclipRatio, scale, box.cropPoints))
            continue;
        boxes.push_back(std::move(box));
    }
    // The boxes come out in the reverse of the contour order.
    std::reverse(boxes.begin(), boxes.end());
    if (lowScoreRegions)
        *lowScoreRegions = lowScore;
    return boxes;
}

cv::Mat dilatedTextMap(const cv::Mat &probabilityBytes, float boxThreshold)
{
    cv::Mat binary;
    // The threshold is in bytes and THRESH_BINARY keeps only values strictly above it:
    // boxThreshold 0.3 gives 76.5, so bytes 77 and up become 255.
    cv::threshold(probabilityBytes, binary, static_cast<double>(boxThreshold * 255.0f), 255, cv::THRESH_BINARY);
    cv::Mat dilated;
    // A 2 x 2 dilation closes gaps of one pixel, so that text split that way is found as one
    // region.
    cv::dilate(binary, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
    return dilated;
}

PlanarBuffer DbNet::planarInput(const cv::Mat &input) const
{
    return toPlanarNormalized(input, meanValues_, normValues_);
}

ModelOutput DbNet::run(const PlanarBuffer &planar, int channels, cv::Size size, cv::Mat &probabilityMap) const
{
    ModelOutput output = session_.run(planar, {1, channels, size.height, size.width});
    if (output.shape.size() < 4)
        throw std::runtime_error("detection model returned an unexpected shape");
    const int h = static_cast<int>(output.shape[2]);
    const int w = static_cast<int>(output.shape[3]);
    // The product is taken in size_t, so a large map cannot overflow before it is compared with
    // what the model returned.
    if (h < 0 || w < 0 || static_cast<size_t>(h) * static_cast<size_t>(w) > output.size())
        throw std::runtime_error("detection model returned too few values");
    // The map reads the output's buffer in place; the output is returned so that the caller keeps
    // that buffer alive.
    probabilityMap = cv::Mat(h, w, CV_32FC1, const_cast<float *>(output.data()));
    return output;
}

cv::Mat DbNet::probabilityBytes(const cv::Mat &input) const
{
    cv::Mat probabilityMap;
    // output is held until probabilityToBytes has copied the map, since the map points into it.
    const ModelOutput output = run(planarInput(input), input.channels(), input.size(), probabilityMap);
    return probabilityToBytes(probabilityMap);
}

std::vector<TextBox> DbNet::getTextBoxes(cv::Mat image, const ScaleParam &scale, float boxScoreThreshold,
                                         float boxThreshold, float unclipRatio, float cropUnclipRatio,
                                         size_t *lowScoreRegions, std::vector<cv::Rect> *faintLines, cv::Mat *map) const
{
    const int channels = image.channels();
    PlanarBuffer input;
    {
        // The pictures are needed only to fill the input; they go before the run.
        cv::Mat resized;
        cv::resize(image, resized, cv::Size(scale.dstW, scale.dstH), 0, 0, cv::INTER_LINEAR);
        // The image was taken by value, so releasing it here can free the caller's moved-in
        // picture before the run.
        image.release();
        input = planarInput(resized);
    }
    cv::Mat probabilityMap;
    const ModelOutput output = run(input, channels, cv::Size(scale.dstW, scale.dstH), probabilityMap);
    cv::Mat bytes = probabilityToBytes(probabilityMap);
    const cv::Mat dilated = dilatedTextMap(bytes, boxThreshold);
    // The bytes are moved out only after dilatedTextMap has made its own matrix from them.
    if (map)
        *map = std::move(bytes);
    return extractTextBoxes(probabilityMap, dilated, scale, boxScoreThreshold, unclipRatio, cropUnclipRatio,
                            kMaxContoursPerRun, lowScoreRegions, faintLines);
}
