// How tall a picture's text is, measured from the boxes of one detector run, and whether that
// run is kept.
#include "engine/TextLegibility.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

struct Lines {
    cv::Mat picture;
    std::vector<TextBox> boxes;
};

// Lines of "text" textHeight pixels tall (strokes three pixels wide, four apart), one every
// pitch pixels, with the boxes a detector would give them: a little lower than the ink and
// shorter (its box is imprecise by a pixel of its map, several of the picture's).
Lines drawLines(int textHeight, int pitch, int count, cv::Scalar ink, cv::Scalar paper)
{
    Lines l;
    l.picture = cv::Mat(40 + pitch * count, 900, CV_8UC3, paper);
    for (int i = 0; i < count; ++i) {
        const int top = 20 + i * pitch;
        for (int x = 30; x < 850; x += 7)
            cv::rectangle(l.picture, cv::Rect(x, top, 3, textHeight), ink, cv::FILLED);
        TextBox box;
        const int boxTop = top + textHeight / 4;
        const int boxBottom = top + textHeight + textHeight / 10;
        box.points = {{28, boxTop}, {852, boxTop}, {852, boxBottom}, {28, boxBottom}};
        l.boxes.push_back(box);
    }
    return l;
}

TEST(MedianTextHeight, MeasuresTheInkOfOneLineWhateverTheColours)
{
    struct Case {
        std::string name;
        int height;
        int pitch;
        cv::Scalar ink;
        cv::Scalar paper;
    };
    const Case cases[] = {
        {"dark on light", 30, 60, {0, 0, 0}, {255, 255, 255}},
        {"light on dark", 30, 60, {232, 232, 232}, {30, 30, 30}},
        {"grey on beige", 12, 24, {90, 80, 70}, {200, 230, 245}},
        // The box's band reaches into the lines above and below; the gap between them ends it.
        {"lines close together", 40, 50, {0, 0, 0}, {255, 255, 255}},
        {"large", 80, 120, {0, 0, 0}, {255, 255, 255}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = drawLines(c.height, c.pitch, 5, c.ink, c.paper);
        const PaddedPicture padded(lines.picture, 0);
        EXPECT_NEAR(medianTextHeight(padded, lines.boxes), c.height, 1.0);
    }
}

TEST(MedianTextHeight, NothingToMeasure)
{
    const Lines lines = drawLines(20, 40, 3, {0, 0, 0}, {255, 255, 255});
    const PaddedPicture padded(lines.picture, 0);
    EXPECT_EQ(medianTextHeight(padded, {}), 0.0f);
    // A box about as tall as it is wide says nothing about a line's height.
    TextBox square;
    square.points = {{30, 20}, {50, 20}, {50, 40}, {30, 40}};
    EXPECT_EQ(medianTextHeight(padded, {square}), 0.0f);
    // A box over blank paper (below the last line, which ends at row 119) has no ink at its
    // middle.
    TextBox blank;
    blank.points = {{30, 130}, {300, 130}, {300, 140}, {30, 140}};
    EXPECT_EQ(medianTextHeight(padded, {blank}), 0.0f);
}

TEST(LegibleInOneRun, TallEnoughTextAndFewFaintRegions)
{
    const Lines lines = drawLines(30, 60, 8, {0, 0, 0}, {255, 255, 255});
    const PaddedPicture padded(lines.picture, 0);
    const DetectParams params;
    // 30 picture pixels are 9 detector pixels at 0.3, 6 at 0.2.
    EXPECT_TRUE(legibleInOneRun(padded, lines.boxes, 0, 0.3f, params));
    EXPECT_FALSE(legibleInOneRun(padded, lines.boxes, 0, 0.2f, params));
    // A run that kept its lines but left more faint regions than a few, or than a quarter of
    // its lines, saw text it could not read.
    EXPECT_TRUE(legibleInOneRun(padded, lines.boxes, 4, 0.3f, params));
    EXPECT_FALSE(legibleInOneRun(padded, lines.boxes, 5, 0.3f, params));
    std::vector<TextBox> many;
    for (int i = 0; i < 5; ++i)
        many.insert(many.end(), lines.boxes.begin(), lines.boxes.end());
    EXPECT_TRUE(legibleInOneRun(padded, many, 10, 0.3f, params));
    EXPECT_FALSE(legibleInOneRun(padded, many, 11, 0.3f, params));
    // Nothing found says nothing about the text.
    EXPECT_FALSE(legibleInOneRun(padded, {}, 0, 1.0f, params));
}

}  // namespace
