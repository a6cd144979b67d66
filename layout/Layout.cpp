#include "layout/Layout.h"

#include <cstdint>
#include <exception>

#include "layout/LayoutLog.h"
#include "layout/Strategies.h"

namespace {

// Coordinates beyond this (or negative) hint at a broken box; worth a line in the trace.
constexpr std::uint32_t kUnusualCoordinate = 10000;

void logBlocks(const std::vector<OcrBlock> &blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        const OcrBlock &b = blocks[i];
        LayoutLog() << "block[" << i << "]: text='" << b.text << "', box.size=" << b.box.size()
                    << ", score=" << b.score;
        if (b.box.size() == 8) {
            for (size_t j = 0; j < 8; ++j) {
                if (static_cast<std::uint32_t>(b.box[j]) > kUnusualCoordinate)
                    LayoutLog() << "WARNING: block[" << i << "] box[" << j << "] has unusual value: " << b.box[j];
            }
        } else {
            LayoutLog() << "ERROR: block[" << i << "] has invalid box size: " << b.box.size() << " (expected 8)";
        }
    }
}

using StrategyFunction = void (*)(std::vector<OcrBlock> &);

// What a key that names no strategy of this step gets.
constexpr LayoutStrategy kFallback = LayoutStrategy::MultiPara;

// Null for the table strategy: a table is rebuilt from the boxes by its callers, never laid
// out here, so its key takes the road of a key this step does not know.
StrategyFunction strategyFunction(LayoutStrategy strategy)
{
    switch (strategy) {
    case LayoutStrategy::MultiPara:
        return strategyMultiPara;
    case LayoutStrategy::MultiLine:
        return strategyMultiLine;
    case LayoutStrategy::MultiNone:
        return strategyMultiNone;
    case LayoutStrategy::SinglePara:
        return strategySinglePara;
    case LayoutStrategy::SingleLine:
        return strategySingleLine;
    case LayoutStrategy::SingleNone:
        return strategySingleNone;
    case LayoutStrategy::SingleCode:
        return strategySingleCode;
    case LayoutStrategy::TableGrid:
        return nullptr;
    }
    return nullptr;
}

void dispatch(std::vector<OcrBlock> &blocks, const std::string &strategy)
{
    const LayoutStrategyInfo *row = findLayoutStrategy(strategy);
    if (const StrategyFunction run = row ? strategyFunction(row->strategy) : nullptr) {
        LayoutLog() << "strategy: " << row->key;
        run(blocks);
        return;
    }
    LayoutLog() << "WARNING: unknown strategy '" << strategy << "', fallback to " << layoutStrategyKey(kFallback);
    strategyFunction(kFallback)(blocks);
}

}  // namespace

void applyLayout(std::vector<OcrBlock> &blocks, const std::string &strategy)
{
    LayoutLog() << "applyLayout start: blocks=" << blocks.size() << ", strategy=" << strategy;
    if (blocks.empty()) {
        LayoutLog() << "blocks empty, skip";
        return;
    }
    try {
        logBlocks(blocks);
        LayoutLog() << "calling strategy function...";
        dispatch(blocks, strategy);
        LayoutLog() << "applyLayout success, output blocks=" << blocks.size();
    } catch (const std::exception &e) {
        LayoutLog() << "EXCEPTION in applyLayout: " << e.what();
        LayoutLog() << "strategy=" << strategy << ", blocks=" << blocks.size();
        throw;
    } catch (...) {
        LayoutLog() << "UNKNOWN EXCEPTION in applyLayout";
        LayoutLog() << "strategy=" << strategy << ", blocks=" << blocks.size();
        throw;
    }
}
