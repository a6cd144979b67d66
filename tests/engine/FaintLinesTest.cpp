// Where the boxes of a second look go among a run's own.
#include "engine/FaintLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Corners run clockwise from the top-left, w wide and h high.
TextBox boxAt(int x, int y, int w, int h)
{
    TextBox b;
    b.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    return b;
}

std::vector<int> tops(const std::vector<TextBox> &boxes)
{
    std::vector<int> out;
    // Each box is reduced to y * 1000 + x of its first corner, so an order compares as a vector of
    // ints. The keys stay distinct while every x is below 1000.
    for (const TextBox &b : boxes)
        out.push_back(b.points[0].y * 1000 + b.points[0].x);
    return out;
}

TEST(PlaceAmong, FoundBoxesGoWhereTheRunWouldHaveGivenThem)
{
    struct Case {
        std::string name;
        std::vector<TextBox> found;
        std::vector<int> expected;  // y * 1000 + x of each box, in order
    };
    // A run's boxes: two rows of two columns, then a line below.
    const std::vector<TextBox> kept = {boxAt(10, 10, 100, 20), boxAt(300, 12, 100, 20), boxAt(10, 60, 100, 20),
                                       boxAt(300, 60, 100, 20), boxAt(10, 140, 300, 20)};
    // For example, the line at y 100 is expected between the second row (60300) and the line at
    // 140 (140010). In the "several" case the three found boxes come out in reading order,
    // whatever order they were given in.
    const Case cases[] = {
        {"a line between two rows", {boxAt(10, 100, 300, 20)}, {10010, 12300, 60010, 60300, 100010, 140010}},
        {"above everything", {boxAt(10, 0, 50, 8)}, {10, 10010, 12300, 60010, 60300, 140010}},
        {"below everything", {boxAt(10, 200, 50, 8)}, {10010, 12300, 60010, 60300, 140010, 200010}},
        {"the right column's line of a row", {boxAt(300, 35, 100, 20)}, {10010, 12300, 35300, 60010, 60300, 140010}},
        {"several, given in any order",
         {boxAt(10, 200, 50, 8), boxAt(10, 35, 100, 20), boxAt(10, 100, 300, 20)},
         {10010, 12300, 35010, 60010, 60300, 100010, 140010, 200010}},
        {"none", {}, {10010, 12300, 60010, 60300, 140010}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because placeAmong changes the vector it is given.
        std::vector<TextBox> boxes = kept;
        placeAmong(boxes, c.found);
        EXPECT_EQ(tops(boxes), c.expected);
    }
}

}  // namespace
