#include <gtest/gtest.h>

#include <cmath>

#include "LayoutTestUtil.h"
#include "layout/LinePreprocess.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A block whose top edge runs at the given angle from its top-left corner.
OcrBlock turnedBlock(const std::string &text, double x, double y, double w, double h, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    OcrBlock b;
    b.text = text;
    const double px[4] = {0, w, w, 0};
    const double py[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        b.box.push_back(static_cast<int>(std::lround(x + px[i] * c - py[i] * s)));
        b.box.push_back(static_cast<int>(std::lround(y + px[i] * s + py[i] * c)));
    }
    return b;
}

TEST(LinePreprocess, KeepsBlocksWithTextAndSetsBoxlessAside)
{
    std::vector<OcrBlock> blocks = {blk("a", 0, 50, 100, 70), blk("", 0, 0, 100, 20), blk("b", 0, 10, 100, 30)};
    OcrBlock reply;
    reply.text = "reply";
    blocks.push_back(reply);
    OcrBlock emptyReply;
    blocks.push_back(emptyReply);

    const LinePreprocessResult pp = linePreprocessing(blocks);
    ASSERT_EQ(pp.tbs.size(), 2u);
    ASSERT_EQ(pp.nbboxes.size(), 2u);
    EXPECT_EQ(pp.tbs[0], &blocks[2]);  // ordered by top
    EXPECT_EQ(pp.tbs[1], &blocks[0]);
    EXPECT_EQ(pp.nbboxes[0].y0, 10);
    EXPECT_EQ(pp.nbboxes[1].x1, 100);
    ASSERT_EQ(pp.boxless.size(), 1u);
    EXPECT_EQ(pp.boxless[0], &blocks[3]);
}

TEST(LinePreprocess, EqualTopsKeepInputOrder)
{
    std::vector<OcrBlock> blocks = {blk("right", 200, 5, 300, 25), blk("left", 0, 5, 100, 25)};
    const LinePreprocessResult pp = linePreprocessing(blocks);
    ASSERT_EQ(pp.tbs.size(), 2u);
    EXPECT_EQ(pp.tbs[0]->text, "right");
    EXPECT_EQ(pp.tbs[1]->text, "left");
}

TEST(LinePreprocess, AngleOfTheLongerSide)
{
    EXPECT_DOUBLE_EQ(blockAngle(blk("wide", 0, 0, 100, 20)), 0.0);
    EXPECT_NEAR(blockAngle(blk("tall", 0, 0, 20, 100)), kPi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(blockAngle(blk("square", 0, 0, 50, 50)), 0.0);
    // A line read upside down (corners starting bottom-right) folds back to about zero.
    OcrBlock flipped;
    flipped.text = "x";
    flipped.box = {100, 20, 0, 20, 0, 0, 100, 0};
    EXPECT_NEAR(blockAngle(flipped), 0.0, 1e-12);
    EXPECT_NEAR(blockAngle(turnedBlock("t", 0, 0, 1000, 20, 0.2)), 0.2, 1e-3);
}

TEST(LinePreprocess, TurnsBoxesBackByTheMedianAngle)
{
    // Two 2000 x 40 lines tilted by 10 and 20 degrees: the frame is turned back by their
    // median, 15 degrees, which leaves each line tilted by 5 degrees, one either way. Each box
    // is then 2000 cos 5 + 40 sin 5 = 1995.9 wide and 2000 sin 5 + 40 cos 5 = 214.2 high;
    // turned back by 10 or by 20 degrees, one of them would be 40 and the other 386.7 high.
    const double a = 10 * kPi / 180, b = 20 * kPi / 180;
    std::vector<OcrBlock> blocks = {turnedBlock("a", 100, 100, 2000, 40, a), turnedBlock("b", 100, 600, 2000, 40, b)};
    const LinePreprocessResult pp = linePreprocessing(blocks);
    ASSERT_EQ(pp.tbs.size(), 2u);
    EXPECT_EQ(pp.tbs[0]->text, "a");
    EXPECT_EQ(pp.tbs[1]->text, "b");
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Corners are whole pixels, so the figures hold to about a pixel.
        EXPECT_NEAR(pp.nbboxes[i].x1 - pp.nbboxes[i].x0, 1995.9, 1.0);
        EXPECT_NEAR(pp.nbboxes[i].y1 - pp.nbboxes[i].y0, 214.2, 1.0);
    }
    // Turning lifts the right end of the upper line above the top: the page is shifted back
    // so that it starts at zero on both axes.
    EXPECT_DOUBLE_EQ(pp.nbboxes[0].x0, 0.0);
    EXPECT_DOUBLE_EQ(pp.nbboxes[0].y0, 0.0);

    // Three blocks: the middle angle wins, so the two upright ones stay unturned.
    std::vector<OcrBlock> three = {blk("u1", 0, 0, 100, 20), blk("u2", 0, 40, 100, 60),
                                   turnedBlock("t", 0, 80, 100, 20, 0.5)};
    const LinePreprocessResult pp3 = linePreprocessing(three);
    EXPECT_EQ(pp3.nbboxes[0].x0, 0);
    EXPECT_EQ(pp3.nbboxes[0].x1, 100);
    EXPECT_EQ(pp3.nbboxes[1].y0, 40);
}

TEST(LinePreprocess, SmallAnglesLeaveCornersUnturned)
{
    std::vector<OcrBlock> blocks = {blk("a", -5, -7, 100, 20)};
    std::vector<OcrBlock *> tbs = {&blocks[0]};
    const Nbbox atLimit = computeNbboxes(tbs, 0.05235987755982988).front();
    EXPECT_EQ(atLimit.x0, -5);  // no shift either, even with negative coordinates
    EXPECT_EQ(atLimit.y0, -7);
    EXPECT_EQ(atLimit.x1, 100);
    EXPECT_EQ(atLimit.y1, 20);

    const Nbbox beyond = computeNbboxes(tbs, 0.06).front();
    EXPECT_EQ(beyond.x0, 0.0);  // turned, then shifted so that no box starts below zero
    EXPECT_EQ(beyond.y0, 0.0);
}

TEST(LinePreprocess, ShiftMovesBothAxesTogether)
{
    // Turning back a page tilted by -0.3 rad moves the lower block's left edge below zero
    // but keeps all tops positive; the shift still applies to both axes.
    std::vector<OcrBlock> blocks = {blk("a", 10, 10, 200, 30), blk("b", 10, 400, 200, 420)};
    std::vector<OcrBlock *> tbs = {&blocks[0], &blocks[1]};
    const double angle = -0.3;
    const double c = std::cos(-angle), s = std::sin(-angle);
    double rawMinX = 1e9, rawMinY = 1e9;
    for (const OcrBlock &b : blocks) {
        for (int i = 0; i < 4; ++i) {
            rawMinX = std::min(rawMinX, b.box[2 * i] * c - b.box[2 * i + 1] * s);
            rawMinY = std::min(rawMinY, b.box[2 * i] * s + b.box[2 * i + 1] * c);
        }
    }
    ASSERT_LT(rawMinX, 0.0);
    ASSERT_GT(rawMinY, 0.0);
    const std::vector<Nbbox> boxes = computeNbboxes(tbs, angle);
    const double minX = std::min(boxes[0].x0, boxes[1].x0);
    const double minY = std::min(boxes[0].y0, boxes[1].y0);
    EXPECT_NEAR(minX, 0.0, 1e-9);
    EXPECT_NEAR(minY, 0.0, 1e-9);
}

}  // namespace
