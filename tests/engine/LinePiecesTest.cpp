// The pieces the detector gives of one line joined into one box, in the order of the row; the
// columns of prose and the rows of a table kept apart.
#include "engine/DetectParams.h"
#include "engine/LinePieces.h"
#include "engine/PaddedPicture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

TextBox boxAt(int x, int y, int w, int h)
{
    TextBox b;
    b.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    b.score = 0.8f;
    return b;
}

// Each box as "x-right@y".
std::vector<std::string> spans(const std::vector<TextBox> &boxes)
{
    std::vector<std::string> out;
    for (const TextBox &b : boxes)
        out.push_back(std::to_string(b.points[0].x) + "-" + std::to_string(b.points[1].x) + "@" +
                      std::to_string(b.points[0].y));
    return out;
}

TEST(JoinLinePieces, PiecesOfOneRowWithinReachBecomeOneBox)
{
    struct Case {
        const char *name;
        std::vector<TextBox> boxes;
        std::vector<std::string> expected;
    };
    const int h = 20;
    const Case cases[] = {
        {"a code line split at two blanks, the pieces out of order",
         {boxAt(300, 10, 200, h), boxAt(10, 10, 130, h), boxAt(160, 10, 120, h)},
         {"10-500@10"}},
        {"a line number and its code eight blanks in",
         {boxAt(10, 10, 15, h), boxAt(110, 10, 300, h), boxAt(10, 40, 15, h), boxAt(50, 40, 200, h)},
         {"10-410@10", "10-250@40"}},
        {"a gap wider than the line's reach stays",
         {boxAt(10, 10, 100, h), boxAt(10 + 100 + 6 * h, 10, 100, h)},
         {"10-110@10", "230-330@10"}},
        {"pieces of two rows stay apart",
         {boxAt(10, 10, 100, h), boxAt(120, 10 + h, 100, h)},
         {"10-110@10", "120-220@30"}},
        {"a small mark beside a line joins it", {boxAt(10, 14, 24, 12), boxAt(44, 10, 200, h)}, {"10-244@10"}},
        {"two columns of prose stay apart",
         {boxAt(10, 10, 400, h), boxAt(440, 10, 400, h), boxAt(10, 35, 400, h), boxAt(440, 35, 400, h),
          boxAt(10, 60, 200, h), boxAt(440, 60, 400, h), boxAt(10, 85, 400, h), boxAt(440, 85, 400, h)},
         {"10-410@10", "440-840@10", "10-410@35", "440-840@35", "10-210@60", "440-840@60", "10-410@85", "440-840@85"}},
        {"a table's rows under a rule that crosses its gaps",
         {boxAt(10, 10, 600, h), boxAt(10, 35, 120, h), boxAt(200, 35, 60, h), boxAt(330, 35, 60, h),
          boxAt(10, 60, 120, h), boxAt(200, 60, 60, h), boxAt(330, 60, 60, h)},
         {"10-610@10", "10-390@35", "10-390@60"}},
        {"a line number eight heights before its indented code",
         {boxAt(10, 10, 30, h), boxAt(200, 10, 300, h), boxAt(10, 35, 30, h), boxAt(200, 35, 200, h),
          boxAt(10, 60, 30, h), boxAt(240, 60, 200, h)},
         {"10-500@10", "10-400@35", "10-440@60"}},
        {"a word's blank is no gutter between columns",
         {boxAt(10, 10, 90, h), boxAt(240, 10, 100, h), boxAt(10, 50, 90, h), boxAt(106, 50, 200, h),
          boxAt(10, 90, 90, h), boxAt(240, 90, 100, h)},
         {"10-100@10", "240-340@10", "10-306@50", "10-100@90", "240-340@90"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(joinLinePieces(c.boxes, DetectParams::kLineReach, nullptr)), c.expected);
    }
    EXPECT_EQ(spans(joinLinePieces(cases[0].boxes, 0.0, nullptr)), spans(cases[0].boxes));
}

// A joined line without bars is read whole, its pieces cut out and set side by side; pieces
// closer than a blank (a word the detector cut in two) are one piece of it.
TEST(JoinLinePieces, ALineWithoutBarsIsReadFromItsPiecesSideBySide)
{
    const int h = 20;
    const std::vector<TextBox> split = joinLinePieces(
        {boxAt(300, 10, 200, h), boxAt(10, 10, 130, h), boxAt(160, 10, 120, h)}, DetectParams::kLineReach, nullptr);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_TRUE(split.front().sideBySide);
    EXPECT_EQ(spans(split.front().parts), (std::vector<std::string>{"10-140@10", "160-280@10", "300-500@10"}));
    EXPECT_TRUE(split.front().between.empty());

    const std::vector<TextBox> cut =
        joinLinePieces({boxAt(10, 10, 90, h), boxAt(103, 10, 100, h)}, DetectParams::kLineReach, nullptr);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_FALSE(cut.front().sideBySide);
    EXPECT_TRUE(cut.front().parts.empty());
}

// A row of a picture: its pieces as blocks of ink in their boxes, and what is drawn between them.
struct DrawnRow {
    cv::Mat picture = cv::Mat(200, 700, CV_8UC3, cv::Scalar(255, 255, 255));
    std::vector<TextBox> boxes;

    // A piece of text: ink over the middle of its box (no column of it inked over its height).
    void piece(int x, int y, int w, int h, int inkFrom = 2)
    {
        boxes.push_back(boxAt(x, y, w, h));
        cv::rectangle(picture, cv::Rect(x + inkFrom, y + h / 4, w - inkFrom - 2, h / 2), cv::Scalar(30, 30, 30),
                      cv::FILLED);
    }
    // A bar typed in a terminal: a thin stroke from top to bottom of its line.
    void bar(int x, int y, int h) { cv::line(picture, {x, y + 1}, {x, y + h - 1}, cv::Scalar(30, 30, 30), 2); }
    // A cell with a border of its own round a piece, `room` pixels out.
    void cell(int x, int y, int w, int h, int room)
    {
        piece(x, y, w, h);
        cv::rectangle(picture, cv::Rect(x - room, y - room, w + 2 * room, h + 2 * room), cv::Scalar(0, 0, 0), 1);
    }
};

TEST(JoinLinePieces, WhatIsDrawnInAGapJoinsOrPartsItsPieces)
{
    const int h = 20;
    // Three rows of a terminal's table, the second cell of each row opened by its bar.
    DrawnRow barred;
    DrawnRow plain;
    for (int y : {10, 35, 60}) {
        barred.piece(10, y, 90, h);
        barred.piece(160, y, 120, h, 16);
        barred.bar(166, y, h);
        plain.piece(10, y, 90, h);
        plain.piece(160, y, 120, h);
    }
    // A row of a terminal's table with an empty cell between two typed bars, seven heights wide.
    DrawnRow emptyCell;
    emptyCell.piece(10, 10, 90, h);
    emptyCell.bar(150, 10, h);
    emptyCell.bar(200, 10, h);
    emptyCell.piece(240, 10, 100, h);
    // A table of one row whose cells have borders of their own, four pixels apart.
    DrawnRow boxed;
    boxed.cell(10, 10, 90, h, 5);
    boxed.cell(124, 10, 160, h, 5);
    // A button beside its label, apart and close: a box round the one piece alone.
    DrawnRow button;
    button.cell(10, 10, 90, h, 5);
    button.piece(124, 10, 160, h);
    DrawnRow closeButton;
    closeButton.cell(10, 10, 90, h, 5);
    closeButton.piece(108, 10, 160, h);
    // The same cells in two rows: the borders go on into the next row's, as a web page's table.
    DrawnRow boxedRows;
    for (int y : {10, 44}) {
        boxedRows.cell(10, y, 90, h, 5);
        boxedRows.cell(124, y, 160, h, 5);
    }
    // What is read of each box: "whole", or what stands between its pieces, read one by one.
    struct Case {
        const char *name;
        const DrawnRow &row;
        std::vector<std::string> expected;
        std::vector<std::string> reads;
    };
    const std::vector<std::string> wholes(6, "whole");
    const Case cases[] = {
        {"columns of a table's rows, blank between them, stay apart",
         plain,
         {"10-100@10", "160-280@10", "10-100@35", "160-280@35", "10-100@60", "160-280@60"},
         wholes},
        {"a bar at the start of the next cell joins each row, the bar read with its cell",
         barred,
         {"10-280@10", "10-280@35", "10-280@60"},
         {"[ ]", "[ ]", "[ ]"}},
        {"an empty cell between two typed bars is within reach, its bars written between",
         emptyCell,
         {"10-340@10"},
         {"[ | | ]"}},
        {"cells with borders of their own stay apart in a row alone",
         boxed,
         {"10-100@10", "124-284@10"},
         {"whole", "whole"}},
        {"a button beside its label is read with it, piece by piece, the box's side in neither crop",
         button,
         {"10-284@10"},
         {"[ ]"}},
        {"so is one closer than a blank", closeButton, {"10-268@10"}, {"[ ]"}},
        {"such cells in rows are read a row at a time, whole, their borders painted over",
         boxedRows,
         {"10-284@10", "10-284@44"},
         {"whole", "whole"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PaddedPicture picture(c.row.picture, 0);
        const std::vector<TextBox> boxes = joinLinePieces(c.row.boxes, DetectParams::kLineReach, &picture);
        EXPECT_EQ(spans(boxes), c.expected);
        std::vector<std::string> reads;
        for (const TextBox &b : boxes) {
            std::string between;
            for (const std::string &gap : b.between)
                between += "[" + gap + "]";
            reads.push_back(b.parts.empty() ? "whole" : between);
            EXPECT_EQ(b.parts.empty() ? 0 : b.parts.size() - 1, b.between.size());
        }
        EXPECT_EQ(reads, c.reads);
    }
    // The borders of the rows' cells are painted over before the row is read.
    const PaddedPicture picture(boxedRows.picture, 0);
    EXPECT_FALSE(joinLinePieces(boxedRows.boxes, DetectParams::kLineReach, &picture).front().blanks.empty());
}

}  // namespace
