// The pieces the detector gives of one line joined into one box, in the order of the row; the
// columns of prose and the rows of a table kept apart.
#include "engine/DetectParams.h"
#include "engine/LinePieces.h"

#include <gtest/gtest.h>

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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(joinLinePieces(c.boxes, DetectParams::kLineReach, nullptr)), c.expected);
    }
    EXPECT_EQ(spans(joinLinePieces(cases[0].boxes, 0.0, nullptr)), spans(cases[0].boxes));
}

}  // namespace
