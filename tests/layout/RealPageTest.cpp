// Reading order on blocks recognised from cropped real pages (150 dpi renderings of PDF
// manuals, recognised with `Pellmor --cli --coords`), in the engine's own order:
//   paragraphs  two paragraphs of an English manual (tests/engine/fixtures/paragraphs.png),
//               with the boxes grown by 1.5 as the engine once reported them: the boxes of
//               neighbouring lines overlap by a few pixels;
//   bullets     a Chinese list under a running head, short last lines ending its items;
//   contents    a Chinese table of contents: number, heading and page on every row;
//   columns     the top of a two-column page.
// NAME.blocks holds one block a line, its eight box values and its text after a tab;
// NAME.order the texts in the order a reader takes them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LayoutTestUtil.h"
#include "layout/Layout.h"

namespace {

using Strings = std::vector<std::string>;

std::string fixture(const std::string &name)
{
    return std::string(KARVO_TEST_DIR) + "/fixtures/" + name;
}

std::vector<OcrBlock> readBlocks(const std::string &name)
{
    std::ifstream in(fixture(name + ".blocks"));
    std::vector<OcrBlock> blocks;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::istringstream box(line.substr(0, tab));
        OcrBlock b = blk(line.substr(tab + 1), 0, 0, 0, 0);
        for (int &v : b.box)
            box >> v;
        blocks.push_back(b);
    }
    return blocks;
}

Strings readLines(const std::string &name)
{
    std::ifstream in(fixture(name));
    Strings lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

struct PageCase {
    const char *blocks;
    const char *order;
    std::vector<std::string> keys;
};

TEST(RealPages, ReadInTheOrderAReaderTakes)
{
    const std::vector<PageCase> cases = {
        {"paragraphs", "paragraphs.order", {"multi_para", "multi_line", "single_para", "single_line"}},
        {"bullets", "bullets.order", {"multi_para", "multi_line", "single_para", "single_line"}},
        {"contents", "contents.order", {"multi_para", "multi_line", "single_para", "single_line"}},
        // Column by column under the column strategies only.
        {"columns", "columns.order", {"multi_para", "multi_line", "multi_none"}},
    };
    for (const PageCase &c : cases) {
        const Strings expected = readLines(c.order);
        ASSERT_FALSE(expected.empty()) << c.order;
        for (const std::string &key : c.keys) {
            std::vector<OcrBlock> blocks = readBlocks(c.blocks);
            ASSERT_EQ(blocks.size(), expected.size()) << c.blocks;
            applyLayout(blocks, key);
            EXPECT_EQ(textsOf(blocks), expected) << c.blocks << " under " << key;
        }
    }
}

TEST(RealPages, ShortLastLineClosesItsParagraphUnderMultiPara)
{
    std::vector<OcrBlock> blocks = readBlocks("paragraphs");
    applyLayout(blocks, "multi_para");
    EXPECT_EQ(endsOf(blocks), (Strings{" ", " ", " ", " ", "\n", "\n", " ", " ", " ", "\n"}));

    // Each item of the list is a paragraph of its own, its short last line included.
    blocks = readBlocks("bullets");
    applyLayout(blocks, "multi_para");
    ASSERT_EQ(blocks.size(), 12u);
    const Strings texts = textsOf(blocks);
    EXPECT_EQ(texts[3], "的版面设计。");
    EXPECT_EQ(blocks[2].end, "");
    EXPECT_EQ(blocks[3].end, "\n");
    EXPECT_EQ(blocks[11].end, "\n");
}

}  // namespace
