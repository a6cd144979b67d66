/*
 * Orders the OCR blocks of a page with several columns and sets the separator each block ends
 * with. Each strategy runs linePreprocessing, whose tbs and nbboxes are parallel by index, and
 * every later step reads boxes through makeNbMap's lookup. A GapTree splits the blocks into
 * regions, and FineSort orders each region of two or more blocks. strategyMultiPara then finds
 * paragraphs per region, strategyMultiLine ends every block with a line break, and
 * strategyMultiNone joins all blocks with the joining rule. moveIntoOrder receives the final order
 * together with the blocks that had no box.
 */
#include <algorithm>
#include <exception>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "layout/FineSort.h"
#include "layout/GapTree.h"
#include "layout/JoinRule.h"
#include "layout/LayoutLog.h"
#include "layout/LinePreprocess.h"
#include "layout/ParagraphParse.h"
#include "layout/Strategies.h"

namespace {

using NbMap = std::unordered_map<OcrBlock *, Nbbox>;

// One parameter set for every FineSort call here, so strategyMultiPara orders regions the same way
// that orderedRegions does for the other two strategies.
const FineSortParams kFineSortParams{0.3, 0.1, 10.0, 0.15, true, true};

// Keys are block pointers, so lookups hold only while the blocks behind pp.tbs stay where they
// are. Requires nbboxes to have at least as many entries as tbs. A pointer listed twice keeps its
// first box, since emplace never overwrites.
NbMap makeNbMap(const LinePreprocessResult &pp)
{
    NbMap nbMap;
    nbMap.reserve(pp.tbs.size());
    for (size_t i = 0; i < pp.tbs.size(); ++i)
        nbMap.emplace(pp.tbs[i], pp.nbboxes[i]);
    return nbMap;
}

// Paragraph detection takes every block for a line of its own, so blocks that stand side by
// side on one line (the cells of a table row, a line the detector cut in two) would end in
// a line break each. Blocks that follow each other on one line are joined as line grouping
// joins them: a blank across a wide gap, the joining rule across a narrow one.
void joinSharedLines(const std::vector<OcrBlock *> &region, const NbMap &nbMap)
{
    // Only neighbours in the region's final order are compared. Only a block the paragraph pass
    // ended with a line break can change, so separators inside a paragraph stay.
    for (size_t i = 0; i + 1 < region.size(); ++i) {
        OcrBlock *a = region[i];
        OcrBlock *c = region[i + 1];
        if (a->end != "\n")
            continue;
        const Nbbox &ba = nbMap.at(a);
        const Nbbox &bc = nbMap.at(c);
        const double ha = ba.y1 - ba.y0;
        const double hc = bc.y1 - bc.y0;
        const double overlap = std::min(ba.y1, bc.y1) - std::max(ba.y0, bc.y0);
        // Sharing a line means the vertical overlap exceeds half the shorter height, and c starts
        // at or right of a's right edge. Example: a spans y 0..20 and c spans y 4..24, so the
        // overlap is 16 > 10.
        if (!(overlap > 0.0 && overlap > 0.5 * std::min(ha, hc)) || bc.x0 < ba.x1)
            continue;
        // Wide means more than three quarters of the summed heights. With heights 20 and 20 the
        // limit is 30, so a gap of 40 gives a blank and a gap of 12 gets the joining rule.
        a->end = bc.x0 - ba.x1 > 0.75 * (ha + hc)
                     ? std::string(" ")
                     : joinSeparator(utf8LastCodepoint(a->text), utf8FirstCodepoint(c->text));
    }
}

// Columns and blocks of columns from the gap tree, each put into reading order.
std::vector<OcrBlock *> orderedRegions(const LinePreprocessResult &pp)
{
    // Builds the same map and tree as runMultiPara, without its logging or per-region fallbacks.
    // An exception from nbMap.at or FineSort leaves this function and reaches the strategy's
    // caller.
    const NbMap nbMap = makeNbMap(pp);
    GapTree tree([&nbMap](OcrBlock *tb) { return nbMap.at(tb); });
    tree.readTablesByRows(true);
    tree.sort(pp.tbs);
    std::vector<OcrBlock *> ordered;
    ordered.reserve(pp.tbs.size());
    // Regions are read after sort, as in runMultiPara. A region with fewer than two blocks keeps
    // its gap-tree order.
    for (const std::vector<OcrBlock *> &region : tree.getNodesTextBlocks()) {
        const std::vector<OcrBlock *> sorted =
            region.size() >= 2 ? FineSort::sortRegion(region, nbMap, kFineSortParams) : region;
        ordered.insert(ordered.end(), sorted.begin(), sorted.end());
    }
    return ordered;
}

void runMultiPara(std::vector<OcrBlock> &blocks)
{
    LayoutLog() << "strategyMultiPara start: blocks=" << blocks.size();
    LinePreprocessResult pp = linePreprocessing(blocks);
    LayoutLog() << "linePreprocessing done: tbs=" << pp.tbs.size() << ", nbboxes=" << pp.nbboxes.size();
    // With no boxed blocks there is nothing to order, so only the boxless blocks are handed on.
    if (pp.tbs.empty()) {
        LayoutLog() << "pp.tbs empty, clear blocks";
        moveIntoOrder(blocks, {}, pp.boxless);
        return;
    }

    const NbMap nbMap = makeNbMap(pp);
    LayoutLog() << "nbMap created: size=" << nbMap.size();
    // Rethrows after logging, so a block missing from nbMap stops the whole strategy instead of
    // getting some default box.
    GapTree tree([&nbMap](OcrBlock *tb) -> Nbbox {
        try {
            return nbMap.at(tb);
        } catch (const std::exception &e) {
            LayoutLog() << "ERROR in GapTree get_bbox: " << e.what();
            throw;
        }
    });
    tree.readTablesByRows(true);
    LayoutLog() << "GapTree created";
    LayoutLog() << "calling GapTree.sort...";
    const std::vector<OcrBlock *> sorted = tree.sort(pp.tbs);
    LayoutLog() << "GapTree.sort done: sorted.size=" << sorted.size();
    LayoutLog() << "calling GapTree.getNodesTextBlocks...";
    const std::vector<std::vector<OcrBlock *>> regions = tree.getNodesTextBlocks();
    LayoutLog() << "GapTree.getNodesTextBlocks done: nodes.size=" << regions.size();

    LayoutLog() << "processing nodes with FineSort...";
    std::vector<std::vector<OcrBlock *>> sorted_nodes;
    sorted_nodes.reserve(regions.size());
    // A FineSort failure keeps that region in gap-tree order while the other regions go on.
    // sorted_nodes ends with one entry per region, in region order.
    for (size_t m = 0; m < regions.size(); ++m) {
        const std::vector<OcrBlock *> &region = regions[m];
        LayoutLog() << "node[" << m << "]: region_blocks.size=" << region.size();
        if (region.size() >= 2) {
            LayoutLog() << "calling FineSort.sortRegion for node[" << m << "]...";
            try {
                std::vector<OcrBlock *> region_sorted = FineSort::sortRegion(region, nbMap, kFineSortParams);
                LayoutLog() << "FineSort.sortRegion done: region_sorted.size=" << region_sorted.size();
                sorted_nodes.push_back(std::move(region_sorted));
            } catch (const std::exception &e) {
                LayoutLog() << "FineSort.sortRegion FAILED for node[" << m << "]: " << e.what();
                sorted_nodes.push_back(region);
            }
        } else {
            LayoutLog() << "node[" << m << "] has only 1 block, skip FineSort";
            sorted_nodes.push_back(region);
        }
    }
    LayoutLog() << "FineSort processing done: sorted_nodes.size=" << sorted_nodes.size();

    LayoutLog() << "creating ParagraphParse...";
    // ParagraphParse sees blocks only as void handles. This lambda casts each handle back to the
    // OcrBlock pointer that text_blocks was built from. It returns the block's layout box with the
    // first and last code points of its text.
    ParagraphParse::GetInfo get_info = [&nbMap](void *handle) -> std::tuple<Nbbox, unsigned, unsigned> {
        try {
            LayoutLog() << "get_info lambda: handle=" << static_cast<const void *>(handle);
            OcrBlock *tb = static_cast<OcrBlock *>(handle);
            LayoutLog() << "get_info lambda: tb=" << static_cast<const void *>(tb) << ", tb->text='" << tb->text << "'";
            LayoutLog() << "get_info lambda: accessing nbMap...";
            const Nbbox &box = nbMap.at(tb);
            LayoutLog() << "get_info lambda: nbMap.at() returned: x0=" << box.x0 << ", y0=" << box.y0
                        << ", x1=" << box.x1 << ", y1=" << box.y1;
            LayoutLog() << "get_info lambda: calling utf8FirstCodepoint...";
            const unsigned first = utf8FirstCodepoint(tb->text);
            LayoutLog() << "get_info lambda: utf8FirstCodepoint returned: " << first;
            LayoutLog() << "get_info lambda: calling utf8LastCodepoint...";
            const unsigned last = utf8LastCodepoint(tb->text);
            LayoutLog() << "get_info lambda: utf8LastCodepoint returned: " << last;
            LayoutLog() << "get_info lambda: creating tuple...";
            std::tuple<Nbbox, unsigned, unsigned> info(box, first, last);
            LayoutLog() << "get_info lambda: tuple created, returning";
            return info;
        } catch (const std::exception &e) {
            LayoutLog() << "ERROR in get_info lambda: " << e.what();
            throw;
        } catch (...) {
            LayoutLog() << "UNKNOWN ERROR in get_info lambda";
            throw;
        }
    };
    // Writes the separator ParagraphParse chose directly into the block behind the handle.
    ParagraphParse::SetEnd set_end = [](void *handle, const std::string &s) {
        try {
            LayoutLog() << "set_end lambda: handle=" << static_cast<const void *>(handle) << ", end='" << s << "'";
            OcrBlock *tb = static_cast<OcrBlock *>(handle);
            LayoutLog() << "set_end lambda: tb=" << static_cast<const void *>(tb);
            tb->end = s;
            LayoutLog() << "set_end lambda: tb->end set successfully";
        } catch (const std::exception &e) {
            LayoutLog() << "ERROR in set_end lambda: " << e.what();
            throw;
        } catch (...) {
            LayoutLog() << "UNKNOWN ERROR in set_end lambda";
            throw;
        }
    };
    ParagraphParse parser(std::move(get_info), std::move(set_end));
    LayoutLog() << "ParagraphParse created";
    LayoutLog() << "running ParagraphParse for each node...";
    for (size_t p = 0; p < sorted_nodes.size(); ++p) {
        const std::vector<OcrBlock *> &region = sorted_nodes[p];
        LayoutLog() << "ParagraphParse node[" << p << "]: tbs.size=" << region.size();
        // ParagraphParse sorts only its own units, so the region keeps the order FineSort gave it.
        std::vector<void *> text_blocks(region.begin(), region.end());
        try {
            parser.run(text_blocks);
            // Must follow parser.run, because it looks only at blocks the parser ended with a line
            // break.
            joinSharedLines(region, nbMap);
            LayoutLog() << "ParagraphParse node[" << p << "] done";
        } catch (const std::exception &e) {
            LayoutLog() << "ParagraphParse FAILED for node[" << p << "]: " << e.what();
            // The failure may come after some separators were already written. Every block of the
            // region is therefore reset to a line break, leaving that region one block per line.
            for (OcrBlock *tb : region)
                tb->end = "\n";
        }
    }

    LayoutLog() << "building result...";
    // The output order is sorted_nodes concatenated: regions in gap-tree order, each in its
    // FineSort order.
    std::vector<OcrBlock *> ordered;
    ordered.reserve(pp.tbs.size());
    for (const std::vector<OcrBlock *> &region : sorted_nodes)
        ordered.insert(ordered.end(), region.begin(), region.end());
    moveIntoOrder(blocks, ordered, pp.boxless);
    LayoutLog() << "strategyMultiPara success: output blocks=" << blocks.size();
}

}  // namespace

// Logs any exception escaping runMultiPara and rethrows it unchanged.
void strategyMultiPara(std::vector<OcrBlock> &blocks)
{
    try {
        runMultiPara(blocks);
    } catch (const std::exception &e) {
        LayoutLog() << "EXCEPTION in strategyMultiPara: " << e.what();
        throw;
    } catch (...) {
        LayoutLog() << "UNKNOWN EXCEPTION in strategyMultiPara";
        throw;
    }
}

void strategyMultiLine(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    // Every block ends its own line. With no boxed blocks the order is empty and only boxless
    // blocks are passed on.
    const std::vector<OcrBlock *> ordered = pp.tbs.empty() ? std::vector<OcrBlock *>() : orderedRegions(pp);
    for (OcrBlock *tb : ordered)
        tb->end = "\n";
    moveIntoOrder(blocks, ordered, pp.boxless);
}

void strategyMultiNone(std::vector<OcrBlock> &blocks)
{
    LinePreprocessResult pp = linePreprocessing(blocks);
    const std::vector<OcrBlock *> ordered = pp.tbs.empty() ? std::vector<OcrBlock *>() : orderedRegions(pp);
    // One continuous text: the joining rule also runs across region boundaries.
    for (size_t i = 0; i < ordered.size(); ++i) {
        // The last block always ends in a line break.
        ordered[i]->end = i + 1 < ordered.size() ? joinSeparator(utf8LastCodepoint(ordered[i]->text),
                                                                 utf8FirstCodepoint(ordered[i + 1]->text))
                                                 : std::string("\n");
    }
    moveIntoOrder(blocks, ordered, pp.boxless);
}
