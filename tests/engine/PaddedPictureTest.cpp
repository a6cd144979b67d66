// The bordered picture made where it is read gives the pixels of a bordered copy.
#include "engine/PaddedPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

namespace {

bool samePixels(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

cv::Mat noise(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

TEST(PaddedPicture, RegionsAndTheWholeMatchABorderedCopy)
{
    const cv::Mat bgr = noise(20, 30, CV_8UC3);
    // The fourth channel carries nothing: it must not leak into the colours.
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    planes.emplace_back(bgr.size(), CV_8UC1, cv::Scalar(17));
    cv::Mat bgrx;
    cv::merge(planes, bgrx);
    // A view with a row stride wider than its pixels, as a caller's picture may have.
    cv::Mat wide(20, 40, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    bgrx.copyTo(wide(cv::Rect(0, 0, 30, 20)));
    const cv::Mat strided = wide(cv::Rect(0, 0, 30, 20));

    struct Source {
        std::string name;
        cv::Mat pixels;
    };
    const Source sources[] = {{"three channels", bgr}, {"four channels", bgrx}, {"four channels, strided", strided}};
    for (int padding : {0, 5}) {
        const cv::Mat expected = padImage(bgr, padding);
        const cv::Rect regions[] = {
            {0, 0, expected.cols, expected.rows},            // all of it
            {0, 0, 3, 4},                                    // the top-left corner: border only when padded
            {padding + 2, padding + 3, 10, 8},               // inside the picture
            {expected.cols - 12, expected.rows - 9, 12, 9},  // across the bottom-right edge
            {padding, 0, 1, expected.rows},                  // one column from top to bottom
        };
        for (const Source &s : sources) {
            SCOPED_TRACE(s.name + ", padding " + std::to_string(padding));
            const PaddedPicture picture(s.pixels, padding);
            ASSERT_EQ(picture.size(), expected.size());
            EXPECT_TRUE(samePixels(picture.whole(), expected));
            for (const cv::Rect &r : regions) {
                SCOPED_TRACE(testing::Message() << "region " << r);
                EXPECT_TRUE(samePixels(picture.region(r), expected(r)));
            }
        }
    }
}

TEST(PaddedPicture, ReadsItsSourceInPlace)
{
    const cv::Mat bgr = noise(10, 10, CV_8UC3);
    const PaddedPicture picture(bgr, 4);
    // Wholly inside a three-channel picture a region is a view, no copy.
    EXPECT_EQ(picture.region(cv::Rect(4, 4, 5, 5)).data, bgr.data);
    EXPECT_EQ(PaddedPicture(bgr, 0).whole().data, bgr.data);
    EXPECT_EQ(PaddedPicture(bgr, -3).size(), bgr.size());
}

}  // namespace
