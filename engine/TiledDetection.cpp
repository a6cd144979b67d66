#include "TiledDetection.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

int upTo32(int v)
{
    return (v + 31) / 32 * 32;
}

int downTo32(int64_t v)
{
    return static_cast<int>(v / 32 * 32);
}

int ceilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// The pixels of frame rectangle r: the bordered picture's pixels there, sampled as a resize of
// the whole picture to the frame would sample them.
cv::Mat frameRegion(const PaddedPicture &padded, double ratioW, double ratioH, const cv::Rect &r)
{
    // Frame pixel x samples the picture at (x + 0.5) / ratio - 0.5, bilinearly.
    auto from = [](int x, double ratio) { return (x + 0.5) / ratio - 0.5; };
    const int x0 = static_cast<int>(std::floor(from(r.x, ratioW))) - 1;
    const int y0 = static_cast<int>(std::floor(from(r.y, ratioH))) - 1;
    const int x1 = static_cast<int>(std::ceil(from(r.x + r.width - 1, ratioW))) + 2;
    const int y1 = static_cast<int>(std::ceil(from(r.y + r.height - 1, ratioH))) + 2;
    const cv::Mat source = padded.region(cv::Rect(x0, y0, x1 - x0, y1 - y0));
    const cv::Matx23d toSource(1.0 / ratioW, 0, from(r.x, ratioW) - x0, 0, 1.0 / ratioH, from(r.y, ratioH) - y0);
    cv::Mat out;
    cv::warpAffine(source, out, toSource, r.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return out;
}

// Whether a picture is of one colour, give or take the noise of lossy compression.
bool plain(const cv::Mat &picture)
{
    double lowest = 0, highest = 0;
    cv::minMaxLoc(picture.reshape(1), &lowest, &highest);
    return highest - lowest <= 8;
}

}  // namespace

TileColumns planTileColumns(cv::Size frame, int64_t maxArea, int margin)
{
    TileColumns best;
    if (frame.width <= 0 || frame.height <= 0)
        return best;
    margin = upTo32(std::max(0, margin));
    maxArea = std::max<int64_t>(maxArea, static_cast<int64_t>(2 * margin + 64) * (2 * margin + 64));
    int64_t bestPixels = 0;
    for (int count = 1; count <= ceilDiv(frame.width, 32); ++count) {
        TileColumns c;
        c.count = count;
        c.keptWidth = upTo32(ceilDiv(frame.width, count));
        if (count > 1 && (count - 1) * c.keptWidth >= frame.width)
            continue;  // a column would keep nothing
        c.tileWidth = c.keptWidth + (count > 1 ? 2 * margin : 0);
        const int rowBudget = downTo32(maxArea / c.tileWidth);
        int64_t bands = 1;
        if (upTo32(frame.height) <= rowBudget) {
            c.tileHeight = upTo32(frame.height);
        } else {
            // Bands overlap by two margins; less than 32 rows of their own would be absurd.
            if (rowBudget - 2 * margin < 32)
                continue;
            c.tileHeight = rowBudget;
            bands = ceilDiv(frame.height, rowBudget - 2 * margin);
        }
        const int64_t pixels = bands * count * static_cast<int64_t>(c.tileWidth) * c.tileHeight;
        if (best.count == 0 || pixels < bestPixels) {
            best = c;
            bestPixels = pixels;
        }
        // More columns only add margins once one band holds the frame.
        if (bands == 1)
            break;
    }
    return best;
}

unsigned char quietMapLevel(float boxThreshold)
{
    return static_cast<unsigned char>(std::clamp(boxThreshold * 255.0f / 2.0f, 1.0f, 255.0f));
}

bool quietMapRow(const cv::Mat &map, int row, unsigned char quiet)
{
    double highest = 0;
    cv::minMaxLoc(map.row(row), nullptr, &highest);
    return highest < quiet;
}

int bandSeam(const cv::Mat &bandMap, int earliest, int latest, unsigned char quiet)
{
    latest = std::min(latest, bandMap.rows);
    for (int row = latest - 1; row >= earliest && row >= 0; --row)
        if (quietMapRow(bandMap, row, quiet))
            return row + 1;
    return latest;
}

ScaleParam frameScale(cv::Size picture, float scale)
{
    ScaleParam frame;
    frame.srcW = picture.width;
    frame.srcH = picture.height;
    frame.dstW = std::max(1, static_cast<int>(std::lround(picture.width * static_cast<double>(scale))));
    frame.dstH = std::max(1, static_cast<int>(std::lround(picture.height * static_cast<double>(scale))));
    frame.ratioW = static_cast<float>(frame.dstW) / static_cast<float>(frame.srcW);
    frame.ratioH = static_cast<float>(frame.dstH) / static_cast<float>(frame.srcH);
    return frame;
}

cv::Mat tiledProbabilities(const DbNet &net, const PaddedPicture &padded, const ScaleParam &frame, int tileSide,
                           float boxThreshold, int *tilesRun)
{
    const cv::Size size(frame.dstW, frame.dstH);
    const int margin = kTileMargin;
    const TileColumns columns = planTileColumns(size, static_cast<int64_t>(tileSide) * tileSide, margin);
    const unsigned char quiet = quietMapLevel(boxThreshold);
    cv::Mat probabilities = cv::Mat::zeros(size, CV_8UC1);
    int runs = 0;
    // The first row of the current band that goes into the frame's map.
    int top = 0;
    while (top < size.height) {
        const int inputTop = top == 0 ? 0 : std::max(0, downTo32(top - margin));
        const int height = std::min(columns.tileHeight, upTo32(size.height - inputTop));
        cv::Mat band = cv::Mat::zeros(height, size.width, CV_8UC1);
        for (int column = 0; column < columns.count; ++column) {
            const int keptX = column * columns.keptWidth;
            const int keptWidth = std::min(columns.keptWidth, size.width - keptX);
            const int inputX = column == 0 ? 0 : keptX - margin;
            const cv::Mat input =
                frameRegion(padded, frame.ratioW, frame.ratioH, cv::Rect(inputX, inputTop, columns.tileWidth, height));
            if (plain(input))
                continue;
            const cv::Mat map = net.probabilityBytes(input);
            ++runs;
            map(cv::Rect(keptX - inputX, 0, keptWidth, height)).copyTo(band(cv::Rect(keptX, 0, keptWidth, height)));
        }
        int bottom = size.height;
        if (inputTop + height < size.height) {
            // The band's map is reliable down to a margin above its lower edge; the handover
            // is sought in the lower half of what it keeps.
            const int latest = height - margin;
            const int earliest = (top - inputTop + latest) / 2;
            bottom = inputTop + bandSeam(band, earliest, latest, quiet);
        }
        band.rowRange(top - inputTop, bottom - inputTop).copyTo(probabilities.rowRange(top, bottom));
        top = bottom;
    }
    if (tilesRun)
        *tilesRun = runs;
    return probabilities;
}

std::vector<TextBox> detectInTiles(const DbNet &net, const PaddedPicture &padded, float scale,
                                   const DetectParams &params)
{
    const ScaleParam frame = frameScale(padded.size(), scale);
    // Probabilities as bytes: a map of the whole frame in floats would take four times the
    // memory, and the boxes' scores lose nothing that the threshold tells apart.
    const cv::Mat probabilities = tiledProbabilities(net, padded, frame, params.tileSide, params.boxThreshold);
    const cv::Mat dilated = dilatedTextMap(probabilities, params.boxThreshold);
    // As many regions as the same area would give in single runs of the largest size.
    const int64_t tileArea = static_cast<int64_t>(params.tileSide) * params.tileSide;
    const int64_t runs =
        std::max<int64_t>(1, (static_cast<int64_t>(frame.dstW) * frame.dstH + tileArea - 1) / tileArea);
    return extractTextBoxes(probabilities, dilated, frame, params.boxScoreThreshold, params.unclipRatio,
                            params.cropUnclipRatio, kMaxContoursPerRun * static_cast<size_t>(runs));
}
