/*
 * Orders the page as one column of paragraphs. Boxed blocks from linePreprocessing are paired with
 * their boxes and grouped into text lines. Each line becomes a node holding its bounding box, its
 * first and last code points and pointers to its blocks. ParagraphParse reads each node through an
 * index handle and writes the separator that ends the line. The blocks are then moved into line
 * order, with the boxless ones last.
 */
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "layout/JoinRule.h"
#include "layout/LinePreprocess.h"
#include "layout/ParagraphParse.h"
#include "layout/SingleColumn.h"
#include "layout/Strategies.h"

namespace {

// One text line as a paragraph unit.
struct NodeBlocks {
    Nbbox bbox;
    unsigned cFirst = 0;
    unsigned cLast = 0;
    std::vector<BlockBox *> records;
};

}  // namespace

void strategySinglePara(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    std::vector<BlockBox> records;
    records.reserve(pp.tbs.size());
    for (size_t i = 0; i < pp.tbs.size(); ++i)
        records.push_back({pp.tbs[i], pp.nbboxes[i]});
    std::vector<std::vector<BlockBox>> lines = groupLines(std::move(records));

    std::vector<NodeBlocks> nodes;
    nodes.reserve(lines.size());
    for (std::vector<BlockBox> &line : lines) {
        NodeBlocks node;
        // x0 stays that of the first block, which is the leftmost because groupLines orders each
        // line left to right; only the top, right and bottom edges are widened.
        node.bbox = line.front().bbox;
        for (BlockBox &record : line) {
            node.bbox.y0 = std::min(node.bbox.y0, record.bbox.y0);
            node.bbox.x1 = std::max(node.bbox.x1, record.bbox.x1);
            node.bbox.y1 = std::max(node.bbox.y1, record.bbox.y1);
            // Pointers into lines: lines must not be resized or reordered until ordered has been
            // built, or these pointers dangle.
            node.records.push_back(&record);
        }
        node.cFirst = utf8FirstCodepoint(line.front().tb->text);
        node.cLast = utf8LastCodepoint(line.back().tb->text);
        nodes.push_back(std::move(node));
    }

    // A unit is a line, identified by its index carried in the handle.
    auto lineOf = [&nodes](void *handle) -> NodeBlocks & {
        // The handle is the node's index, not an address; nodes.at throws on an index past the
        // end.
        return nodes.at(static_cast<size_t>(reinterpret_cast<std::uintptr_t>(handle)));
    };
    ParagraphParse parser(
        [&lineOf](void *handle) {
            const NodeBlocks &node = lineOf(handle);
            return std::make_tuple(node.bbox, node.cFirst, node.cLast);
        },
        [&lineOf](void *handle, const std::string &s) { lineOf(handle).records.back()->tb->end = s; });
    std::vector<void *> handles;
    handles.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        handles.push_back(reinterpret_cast<void *>(static_cast<std::uintptr_t>(i)));
    parser.run(handles);

    std::vector<OcrBlock *> ordered;
    ordered.reserve(pp.tbs.size());
    for (const NodeBlocks &node : nodes) {
        for (const BlockBox *record : node.records)
            ordered.push_back(record->tb);
    }
    moveIntoOrder(blocks, ordered, pp.boxless);
}
