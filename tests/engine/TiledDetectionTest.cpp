// How a frame too large for one detector run is cut into tiles, and where bands hand over.
#include "engine/TiledDetection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TileColumns, TilesStayWithinTheirAreaAndTheColumnsCoverTheFrame)
{
    struct Case {
        std::string name;
        cv::Size frame;
        int64_t area;
    };
    const Case cases[] = {
        {"long screenshot", {680, 7260}, 768 * 768}, {"4K screen", {2364, 1356}, 768 * 768},
        {"wide strip", {18030, 96}, 768 * 768},      {"one pixel wide, very tall", {61, 60060}, 768 * 768},
        {"fits one tile", {500, 600}, 768 * 768},    {"area below the floor", {3000, 3000}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TileColumns t = planTileColumns(c.frame, c.area);
        ASSERT_GT(t.count, 0);
        const int64_t floor = (2 * kTileMargin + 64) * (2 * kTileMargin + 64);
        EXPECT_LE(static_cast<int64_t>(t.tileWidth) * t.tileHeight, std::max(c.area, floor));
        // Every tile starts where a single run's 32-pixel grid has a cell edge.
        EXPECT_EQ(t.keptWidth % 32, 0);
        EXPECT_EQ(t.tileWidth % 32, 0);
        EXPECT_EQ(t.tileHeight % 32, 0);
        // The kept parts cover the frame's width, the last one keeping something.
        EXPECT_GE(t.count * t.keptWidth, c.frame.width);
        EXPECT_LT((t.count - 1) * t.keptWidth, c.frame.width);
        if (t.count > 1) {
            EXPECT_EQ(t.tileWidth, t.keptWidth + 2 * kTileMargin);
        }
        // A band either holds the frame's height or keeps rows of its own between its margins.
        EXPECT_TRUE(t.tileHeight >= c.frame.height || t.tileHeight - 2 * kTileMargin >= 32);
    }
    // A frame that fits in one tile is one tile.
    const TileColumns one = planTileColumns({500, 600}, 768 * 768);
    EXPECT_EQ(one.count, 1);
    EXPECT_GE(one.tileHeight, 600);
}

TEST(BandSeam, TheLowestQuietRowElseTheLatest)
{
    cv::Mat band = cv::Mat::zeros(100, 20, CV_8UC1);
    band.rowRange(0, 100).setTo(200);  // text everywhere
    EXPECT_EQ(bandSeam(band, 40, 90, 38), 90);
    band.row(55).setTo(10);  // a gap between two lines
    band.row(70).setTo(37);
    band.row(71).at<unsigned char>(3) = 0;  // one dark pixel does not make a gap
    EXPECT_EQ(bandSeam(band, 40, 90, 38), 71);
    EXPECT_EQ(bandSeam(band, 40, 70, 38), 56);
    // Nothing quiet from the earliest row on.
    EXPECT_EQ(bandSeam(band, 72, 90, 38), 90);
}

}  // namespace
