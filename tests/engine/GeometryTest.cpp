// Detection geometry, box extraction from hand-made probability maps, and the small
// conversions around the models.
#include "engine/DbNet.h"
#include "engine/DetectionGeometry.h"
#include "engine/MarkedLine.h"
#include "engine/OcrEngine.h"
#include "engine/PlanarInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

struct ScaleCase {
    // Source width and height, and the target passed to makeScaleParam.
    int w, h, target;
    // The expected resized sides.
    int dstW, dstH;
};

TEST(MakeScaleParam, SidesBecomeMultiplesOf32AndNeverZero)
{
    // Every case agrees with this rule: the longer side is scaled to the target, then each side is
    // rounded down to a multiple of 32 but kept at least 32. For example, 900 x 700 at 900 gives
    // 896 x 672, and a 100 x 20 image's 20 would become 0, so it becomes 32.
    const ScaleCase cases[] = {
        {900, 700, 900, 896, 672},     // both rounded down
        {100, 20, 100, 96, 32},        // 20 is raised to the 32 floor
        {64, 200, 200, 64, 192},       // exactly 64 stays
        {101, 50100, 1124, 32, 1120},  // 1 x 50000 image after padding: 2.26 -> 32
        {1, 5000, 100, 32, 96},        // a side that scales to 0 still gets 32
        {106, 106, 106, 96, 96},       // 6 x 6 image with the default padding
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const ScaleParam s = makeScaleParam(cv::Size(c.w, c.h), c.target);
        EXPECT_EQ(s.srcW, c.w);
        EXPECT_EQ(s.srcH, c.h);
        EXPECT_EQ(s.dstW, c.dstW);
        EXPECT_EQ(s.dstH, c.dstH);
        EXPECT_FLOAT_EQ(s.ratioW, static_cast<float>(c.dstW) / c.w);
        EXPECT_FLOAT_EQ(s.ratioH, static_cast<float>(c.dstH) / c.h);
    }
    // ratioH is dstH / srcH: 672 / 700 = 0.96.
    EXPECT_FLOAT_EQ(makeScaleParam(cv::Size(900, 700), 900).ratioH, 0.96f);
}

TEST(OrderCorners, UprightAndTiltedRectangles)
{
    float longer = 0;
    // A 40 x 20 rectangle centred at (30, 30) spans x 10 to 50 and y 20 to 40. The corners come
    // back clockwise from the top-left, and longer receives the longer side.
    const auto upright = orderCorners(cv::RotatedRect(cv::Point2f(30, 30), cv::Size2f(40, 20), 0), longer);
    EXPECT_EQ(longer, 40.0f);
    EXPECT_EQ(upright[0], cv::Point2f(10, 20));
    EXPECT_EQ(upright[1], cv::Point2f(50, 20));
    EXPECT_EQ(upright[2], cv::Point2f(50, 40));
    EXPECT_EQ(upright[3], cv::Point2f(10, 40));

    // Small tilts both ways must keep that corner order, and longer stays 120 whatever the angle.
    for (float angle : {-5.0f, 3.0f, 8.0f}) {
        SCOPED_TRACE(angle);
        const auto c = orderCorners(cv::RotatedRect(cv::Point2f(100, 50), cv::Size2f(120, 30), angle), longer);
        EXPECT_FLOAT_EQ(longer, 120.0f);
        EXPECT_LT(c[0].x, c[1].x);
        EXPECT_LT(c[3].x, c[2].x);
        EXPECT_LT(c[0].y, c[3].y);  // top-left above bottom-left
        EXPECT_LT(c[1].y, c[2].y);  // top-right above bottom-right
    }
}

TEST(BoxMeanScore, ClampsToTheMapAndAveragesInsideThePolygon)
{
    const cv::Mat constant(40, 60, CV_32FC1, cv::Scalar(0.7));
    const std::array<cv::Point2f, 4> inside = {cv::Point2f(5, 5), cv::Point2f(30, 5), cv::Point2f(30, 20),
                                               cv::Point2f(5, 20)};
    // A constant map averages to its value for any polygon inside it.
    EXPECT_FLOAT_EQ(boxMeanScore(inside, constant), 0.7f);

    cv::Mat halves(20, 20, CV_32FC1, cv::Scalar(0));
    halves(cv::Rect(0, 0, 10, 20)).setTo(1.0);
    // Reaches far beyond the left and top edges; only the clamped part of the left half counts.
    const std::array<cv::Point2f, 4> beyond = {cv::Point2f(-50, -50), cv::Point2f(8, -50), cv::Point2f(8, 19),
                                               cv::Point2f(-50, 19)};
    // Clamped, the polygon covers columns 0 to 8, all inside the half set to 1. If the part beyond
    // the map counted as zeros, the mean would fall below 1.
    EXPECT_FLOAT_EQ(boxMeanScore(beyond, halves), 1.0f);
}

// Regions of a detector's map drawn by hand: a line's band 6 rows high, 300 columns long,
// with or without something at its ends.
TEST(LineWithoutEndMarks, CutsATallMarkAtAnEndAndNothingElse)
{
    struct MarkCase {
        const char *name;
        // Extra rectangles drawn over the band; each touches it, so the whole map stays one
        // region.
        std::vector<cv::Rect> extra;  // drawn with the band
        double skew;                  // rows the band drops over its length
        int first, end;               // the line kept, in columns; 0, 0: none
    };
    // For example, the icon Rect(20, 8, 12, 14) spans columns 20 to 31 and rows 8 to 21, so it is
    // taller than the band's rows 16 to 21 and sits at its start. The kept line then starts at
    // column 32. A tall mark mid-line, or one only 2 columns wide at the end, cuts nothing.
    const MarkCase cases[] = {
        {"icon set high before the line", {cv::Rect(20, 8, 12, 14)}, 0, 32, 320},
        {"icon after the line", {cv::Rect(306, 10, 14, 16)}, 0, 20, 306},
        {"icon before a skewed line", {cv::Rect(20, 8, 12, 14)}, 8, 32, 320},
        {"plain line", {}, 0, 0, 0},
        {"skewed plain line", {}, 8, 0, 0},
        {"one letter reaching out", {cv::Rect(100, 12, 2, 12)}, 0, 0, 0},
        {"a mark too narrow at the end", {cv::Rect(316, 10, 2, 16)}, 0, 0, 0},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat map = cv::Mat::zeros(60, 340, CV_8UC1);
        for (int x = 20; x < 320; ++x) {
            // The band's top drops linearly with the column: with skew 8 it starts at row 16 and
            // reaches row 24 by column 319.
            const int top = 16 + static_cast<int>(std::lround(c.skew * (x - 20) / 300.0));
            map(cv::Rect(x, top, 1, 6)).setTo(255);
        }
        for (const cv::Rect &r : c.extra)
            map(r).setTo(255);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(map, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        // One contour per case, because every extra rectangle overlaps or touches the band.
        ASSERT_EQ(contours.size(), 1u);
        const std::vector<cv::Point> line = lineWithoutEndMarks(contours[0]);
        // first == 0 marks cases where lineWithoutEndMarks returns an empty outline, meaning
        // nothing was cut.
        if (c.first == 0) {
            EXPECT_TRUE(line.empty());
            continue;
        }
        ASSERT_FALSE(line.empty());
        const cv::Rect kept = cv::boundingRect(line);
        EXPECT_EQ(kept.x, c.first);
        EXPECT_EQ(kept.x + kept.width, c.end);
        // Kept to the band: no taller than the line and its slack, skew and all.
        EXPECT_LE(kept.height, 6 + 4 + static_cast<int>(c.skew) + 1);
        // The outline's own mean is that of a full band; its box would hold empty map.
        cv::Mat probabilities;
        map.convertTo(probabilities, CV_32F, 1 / 255.0);
        EXPECT_GT(regionMeanScore(line, probabilities), 0.95f);
    }
}

TEST(UnclipDistance, AreaTimesRatioOverPerimeter)
{
    const std::vector<cv::Point2f> rect = {{0, 0}, {100, 0}, {100, 20}, {0, 20}};
    // For a 100 x 20 rectangle the area is 2000 and the perimeter 240, so ratio 2 gives 2000 * 2 /
    // 240, about 16.67.
    EXPECT_NEAR(unclipDistance(rect, 2.0f), 2000.0 * 2.0 / 240.0, 1e-4);
}

TEST(ExpandBox, GrowsByTheDistanceAndDegeneratesToAUnitRectangle)
{
    const std::array<cv::Point2f, 4> rect = {cv::Point2f(10, 10), cv::Point2f(110, 10), cv::Point2f(110, 30),
                                             cv::Point2f(10, 30)};
    // Each side should move out by about 16.67, giving roughly 133.3 x 53.3 around the unchanged
    // centre (60, 20), within the tolerances below.
    const cv::RotatedRect grown = expandBox(rect, 2.0f);
    const float d = 2000.0f * 2.0f / 240.0f;
    const float w = std::max(grown.size.width, grown.size.height);
    const float h = std::min(grown.size.width, grown.size.height);
    EXPECT_NEAR(w, 100 + 2 * d, 1.5);
    EXPECT_NEAR(h, 20 + 2 * d, 1.5);
    EXPECT_NEAR(grown.center.x, 60, 1.0);
    EXPECT_NEAR(grown.center.y, 20, 1.0);

    const std::array<cv::Point2f, 4> point = {cv::Point2f(5, 5), cv::Point2f(5, 5), cv::Point2f(5, 5),
                                              cv::Point2f(5, 5)};
    // Four equal corners enclose no area. The result is then a unit rectangle at the origin, not
    // one grown around the point.
    const cv::RotatedRect none = expandBox(point, 2.0f);
    EXPECT_EQ(none.center, cv::Point2f(0, 0));
    EXPECT_EQ(none.size, cv::Size2f(1, 1));
}

TEST(CropTextRegion, TurnsTallLinesAndRefusesEmptyBoxes)
{
    cv::Mat image(100, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    image(cv::Rect(0, 0, 5, 5)).setTo(cv::Scalar(0, 0, 0));  // marks the top-left corner

    // A box 30 wide and 45 high (ratio 1.5) comes back turned. The next one, 44 high (ratio about
    // 1.47), stays upright, so the switch lies between these two heights.
    const cv::Mat tall =
        cropTextRegion(image, {cv::Point(0, 0), cv::Point(30, 0), cv::Point(30, 45), cv::Point(0, 45)});
    ASSERT_EQ(tall.cols, 45);
    ASSERT_EQ(tall.rows, 30);
    // Turned counter-clockwise: the top-left corner ends bottom-left.
    EXPECT_LT(tall.at<cv::Vec3b>(tall.rows - 2, 1)[0], 128);
    EXPECT_GT(tall.at<cv::Vec3b>(1, 1)[0], 128);

    const cv::Mat notTall =
        cropTextRegion(image, {cv::Point(0, 0), cv::Point(30, 0), cv::Point(30, 44), cv::Point(0, 44)});
    EXPECT_EQ(notTall.cols, 30);
    EXPECT_EQ(notTall.rows, 44);

    // A zero-width box and a zero-height box each give an empty crop.
    EXPECT_TRUE(
        cropTextRegion(image, {cv::Point(10, 10), cv::Point(10, 10), cv::Point(10, 40), cv::Point(10, 40)}).empty());
    EXPECT_TRUE(
        cropTextRegion(image, {cv::Point(10, 10), cv::Point(60, 10), cv::Point(60, 10), cv::Point(10, 10)}).empty());
}

TEST(Rotate180, LeavesTheSourceAlone)
{
    cv::Mat image(2, 3, CV_8UC1);
    for (int i = 0; i < 6; ++i)
        image.data[i] = static_cast<unsigned char>(i);
    // In a 2 x 3 single-channel matrix, turning by 180 degrees reverses the byte order, so byte i
    // becomes 5 - i. The source keeps its bytes, which shows the result is separate.
    const cv::Mat turned = rotate180(image);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(turned.data[i], 5 - i);
        EXPECT_EQ(image.data[i], i);
    }
}

TEST(PadImage, WhiteBorderOrTheSameImage)
{
    const cv::Mat image(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
    // A border of 3 on every side turns 6 x 4 into 12 x 10. Corner pixels are white, and the
    // original black starts at (3, 3).
    const cv::Mat padded = padImage(image, 3);
    EXPECT_EQ(padded.size(), cv::Size(12, 10));
    EXPECT_EQ(padded.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(padded.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 0, 0));
    // With no border, the result shares the input's buffer.
    EXPECT_EQ(padImage(image, 0).data, image.data);
}

TEST(PlanarInput, ChannelsBecomePlanesInStoredOrder)
{
    cv::Mat image(1, 2, CV_8UC3);
    image.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 100, 255);
    image.at<cv::Vec3b>(0, 1) = cv::Vec3b(10, 20, 30);
    const float mean[3] = {0, 100, 127.5f};
    const float norm[3] = {1, 0.5f, 1 / 127.5f};
    // Each output value is (pixel - mean) * norm, and all of channel 0 comes before all of channel
    // 1, with no channel swap. For example, channel 1 of the second pixel is (20 - 100) * 0.5 =
    // -40, and channel 2 of the first is (255 - 127.5) / 127.5 = 1.
    const PlanarBuffer v = toPlanarNormalized(image, mean, norm);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], 10);
    EXPECT_FLOAT_EQ(v[2], 0);
    EXPECT_FLOAT_EQ(v[3], -40);
    EXPECT_NEAR(v[4], 1.0, 1e-6);
    EXPECT_NEAR(v[5], (30 - 127.5) / 127.5, 1e-6);
}

TEST(ProbabilityToBytes, SaturatesInsteadOfWrapping)
{
    const float values[] = {-0.5f, 0.0f, 0.3f, 0.5f, 1.0f, 1.7f, std::numeric_limits<float>::quiet_NaN()};
    // Each value is scaled by 255 and its fraction dropped: 0.3 gives 76.5, which becomes 76, and
    // 0.5 gives 127.5, which becomes 127. Negatives and NaN give 0, and anything above 1 gives
    // 255.
    const unsigned char expected[] = {0, 0, 76, 127, 255, 255, 0};
    cv::Mat map(1, 7, CV_32FC1, const_cast<float *>(values));
    const cv::Mat bytes = probabilityToBytes(map);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bytes.at<unsigned char>(0, i), expected[i]) << i;
}

// Boxes from a map the way the detector prepares it: binarised at 0.3 and dilated.
std::vector<TextBox> boxesFromMap(const cv::Mat &map, float boxScoreThreshold, float unclipRatio = 2.0f)
{
    cv::Mat binary;
    // THRESH_BINARY keeps only bytes above 76.5, so a probability of exactly 0.3 (byte 76) stays
    // background.
    cv::threshold(probabilityToBytes(map), binary, 0.3 * 255, 255, cv::THRESH_BINARY);
    cv::Mat dilated;
    cv::dilate(binary, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
    // Equal source and target sizes keep the boxes in map coordinates.
    ScaleParam scale;
    scale.srcW = scale.dstW = map.cols;
    scale.srcH = scale.dstH = map.rows;
    return extractTextBoxes(map, dilated, scale, boxScoreThreshold, unclipRatio);
}

TEST(ExtractTextBoxes, OneRegionBecomesOneGrownBox)
{
    cv::Mat map(100, 120, CV_32FC1, cv::Scalar(0));
    map(cv::Rect(20, 40, 60, 10)).setTo(0.9);
    const std::vector<TextBox> boxes = boxesFromMap(map, 0.6f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(boxes[0].score, 0.6f);
    // The score must clear the 0.6 threshold and cannot exceed the region's own 0.9.
    EXPECT_LE(boxes[0].score, 0.9f);
    const std::vector<cv::Point> &p = boxes[0].points;
    ASSERT_EQ(p.size(), 4u);
    // Grown on every side beyond the region (20..79 x 40..49).
    EXPECT_LT(p[0].x, 20);
    EXPECT_LT(p[0].y, 40);
    EXPECT_GT(p[2].x, 80);
    EXPECT_GT(p[2].y, 50);
    EXPECT_LT(p[0].x, p[1].x);
    EXPECT_LT(p[1].y, p[2].y);
}

TEST(ExtractTextBoxes, RecognitionCutGrowsApartFromTheReportedBox)
{
    cv::Mat map(100, 160, CV_32FC1, cv::Scalar(0));
    map(cv::Rect(20, 40, 100, 10)).setTo(0.9);
    cv::Mat binary, dilated;
    cv::threshold(probabilityToBytes(map), binary, 0.3 * 255, 255, cv::THRESH_BINARY);
    cv::dilate(binary, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
    ScaleParam scale;
    scale.srcW = scale.dstW = map.cols;
    scale.srcH = scale.dstH = map.rows;

    const std::vector<TextBox> tight = extractTextBoxes(map, dilated, scale, 0.6f, 1.0f);
    // Ratio 1.0 for the reported box and 1.5 for the recognition cut. Without the sixth argument
    // no cut is made separately.
    const std::vector<TextBox> both = extractTextBoxes(map, dilated, scale, 0.6f, 1.0f, 1.5f);
    ASSERT_EQ(tight.size(), 1u);
    ASSERT_EQ(both.size(), 1u);
    // The reported box is the one grown by the reported ratio; the cut, grown further,
    // encloses it on every side.
    EXPECT_TRUE(tight[0].cropPoints.empty());
    EXPECT_EQ(both[0].points, tight[0].points);
    ASSERT_EQ(both[0].cropPoints.size(), 4u);
    const std::vector<cv::Point> &p = both[0].points;
    const std::vector<cv::Point> &c = both[0].cropPoints;
    EXPECT_LT(c[0].x, p[0].x);
    EXPECT_LT(c[0].y, p[0].y);
    EXPECT_GT(c[2].x, p[2].x);
    EXPECT_GT(c[2].y, p[2].y);

    // The same ratio twice, or none for the cut: the cut is the reported box.
    EXPECT_TRUE(extractTextBoxes(map, dilated, scale, 0.6f, 1.5f, 1.5f)[0].cropPoints.empty());
    EXPECT_TRUE(extractTextBoxes(map, dilated, scale, 0.6f, 1.5f, 0.0f)[0].cropPoints.empty());
}

TEST(ExtractTextBoxes, ThresholdsAndDrops)
{
    // Nothing above the binarisation threshold.
    EXPECT_TRUE(boxesFromMap(cv::Mat(50, 50, CV_32FC1, cv::Scalar(0.3)), 0.1f).empty());

    // A score equal to the threshold passes; a higher threshold drops the box.
    const cv::Mat flat(50, 50, CV_32FC1, cv::Scalar(0.6));
    // A flat 0.6 map is one region scoring exactly 0.6, so the comparison with the threshold
    // includes equality.
    EXPECT_EQ(boxesFromMap(flat, 0.6f).size(), 1u);
    EXPECT_TRUE(boxesFromMap(flat, 0.61f).empty());

    // A speck whose rectangle's longer side is below 3 is dropped before scoring.
    cv::Mat speck(50, 50, CV_32FC1, cv::Scalar(0));
    speck(cv::Rect(20, 20, 1, 1)).setTo(1.0);
    // Dilation grows the single pixel to about 2 x 2, still shorter than 3 on its longer side.
    EXPECT_TRUE(boxesFromMap(speck, 0.1f).empty());
}

TEST(ExtractTextBoxes, CountsTheRegionsDroppedForTheirScore)
{
    // Two regions score 0.9, two 0.5; a speck is too small to be scored at all.
    cv::Mat map(100, 100, CV_32FC1, cv::Scalar(0));
    map(cv::Rect(10, 10, 60, 8)).setTo(0.9);
    map(cv::Rect(10, 30, 60, 8)).setTo(0.5);
    map(cv::Rect(10, 50, 60, 8)).setTo(0.9);
    map(cv::Rect(10, 70, 60, 8)).setTo(0.5);
    map(cv::Rect(90, 90, 1, 1)).setTo(1.0);
    // dilatedTextMap replaces the manual threshold and dilation used in the other cases.
    cv::Mat dilated = dilatedTextMap(probabilityToBytes(map), 0.3f);
    ScaleParam scale;
    scale.srcW = scale.dstW = map.cols;
    scale.srcH = scale.dstH = map.rows;
    // Set to 99 so that the checks show extractTextBoxes overwrites it. The 1 x 1 speck never
    // reaches scoring, so it is not counted.
    size_t lowScore = 99;
    EXPECT_EQ(extractTextBoxes(map, dilated, scale, 0.6f, 1.0f, 0.0f, kMaxContoursPerRun, &lowScore).size(), 2u);
    EXPECT_EQ(lowScore, 2u);
    // At threshold 0.4 all four bands pass, and the count of low scores resets to 0.
    EXPECT_EQ(extractTextBoxes(map, dilated, scale, 0.4f, 1.0f, 0.0f, kMaxContoursPerRun, &lowScore).size(), 4u);
    EXPECT_EQ(lowScore, 0u);
}

TEST(ExtractTextBoxes, BordersClampAndOrderIsTopDown)
{
    cv::Mat map(60, 80, CV_32FC1, cv::Scalar(0));
    // This band touches the left and right edges; its grown box must be clamped to columns 0 to
    // 79.
    map(cv::Rect(0, 5, 80, 8)).setTo(0.95);  // touches left and right edges
    map(cv::Rect(10, 40, 50, 8)).setTo(0.95);
    const std::vector<TextBox> boxes = boxesFromMap(map, 0.6f);
    ASSERT_EQ(boxes.size(), 2u);
    // Boxes come back top-down: the band at row 5 comes before the one at row 40.
    EXPECT_LT(boxes[0].points[0].y, boxes[1].points[0].y);
    for (const cv::Point &p : boxes[0].points) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 79);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 59);
    }
    EXPECT_EQ(boxes[0].points[0].x, 0);
    EXPECT_EQ(boxes[0].points[1].x, 79);
}

TEST(ExtractTextBoxes, ExaminesAtMostAThousandRegions)
{
    // 30 rows of 40 separate 4 x 4 squares make 1200 regions, but only 1000 boxes come back.
    cv::Mat map(8 * 30, 8 * 40, CV_32FC1, cv::Scalar(0));
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c)
            map(cv::Rect(c * 8 + 2, r * 8 + 2, 4, 4)).setTo(1.0);
    EXPECT_EQ(boxesFromMap(map, 0.1f).size(), 1000u);
}

TEST(ExtractTextBoxes, MapsBackThroughTheScaleRatio)
{
    cv::Mat map(64, 64, CV_32FC1, cv::Scalar(0));
    map(cv::Rect(16, 16, 32, 8)).setTo(0.9);
    cv::Mat binary, dilated;
    cv::threshold(probabilityToBytes(map), binary, 0.3 * 255, 255, cv::THRESH_BINARY);
    cv::dilate(binary, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)));
    // The map is half the source size, so each map coordinate doubles. The band's columns 16 to 47
    // should land near 32 to 96, allowing for the growth at ratio 1.0.
    ScaleParam scale;
    scale.srcW = scale.srcH = 128;
    scale.dstW = scale.dstH = 64;
    scale.ratioW = scale.ratioH = 0.5f;
    const std::vector<TextBox> boxes = extractTextBoxes(map, dilated, scale, 0.6f, 1.0f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].points[0].x, 2 * 16, 10);
    EXPECT_NEAR(boxes[0].points[2].x, 2 * 48, 10);
}

}  // namespace
