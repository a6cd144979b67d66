#include "layout/Layout.h"

#include <cstdint>
#include <exception>

#include "layout/LayoutLog.h"
#include "layout/Strategies.h"

namespace {

// Coordinates beyond this (or negative) hint at a broken box; worth a line in the trace.
constexpr std::uint32_t kUnusualCoordinate = 10000;

void logBlocks(const std::vector<OcrBlock>& blocks)
{
    for (size_t i = 0; i < blocks.size(); ++i) {
        const OcrBlock& b = blocks[i];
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

void dispatch(std::vector<OcrBlock>& blocks, const std::string& strategy)
{
    struct Entry {
        const char* key;
        void (*run)(std::vector<OcrBlock>&);
    };
    static const Entry kEntries[] = {
        {"multi_para", strategyMultiPara},   {"multi_line", strategyMultiLine},
        {"multi_none", strategyMultiNone},   {"single_para", strategySinglePara},
        {"single_line", strategySingleLine}, {"single_none", strategySingleNone},
        {"single_code", strategySingleCode},
    };
    for (const Entry& entry : kEntries) {
        if (strategy == entry.key) {
            LayoutLog() << "strategy: " << entry.key;
            entry.run(blocks);
            return;
        }
    }
    LayoutLog() << "WARNING: unknown strategy '" << strategy << "', fallback to multi_para";
    strategyMultiPara(blocks);
}

} // namespace

void applyLayout(std::vector<OcrBlock>& blocks, const std::string& strategy)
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
    } catch (const std::exception& e) {
        LayoutLog() << "EXCEPTION in applyLayout: " << e.what();
        LayoutLog() << "strategy=" << strategy << ", blocks=" << blocks.size();
        throw;
    } catch (...) {
        LayoutLog() << "UNKNOWN EXCEPTION in applyLayout";
        LayoutLog() << "strategy=" << strategy << ", blocks=" << blocks.size();
        throw;
    }
}

const std::vector<LayoutStrategyInfo>& layoutStrategies()
{
    // Function-local static: built once, thread-safely, on first use.
    static const std::vector<LayoutStrategyInfo> table = {
        {"multi_para", "多栏段落", "多栏版面, 合并为自然段, 段间换行 (推荐文档)"},
        {"multi_line", "多栏换行", "多栏版面, 每行换行"},
        {"multi_none", "多栏连续", "多栏版面, 无换行, 连续文本"},
        {"single_para", "单栏段落", "单栏版面, 合并为自然段, 段间换行"},
        {"single_line", "单栏换行", "单栏版面, 每行换行"},
        {"single_none", "单栏连续", "单栏版面, 无换行, 连续文本"},
        {"single_code", "单栏缩进", "单栏版面, 保留原始缩进与换行"},
        {"table_grid", "表格识别", "按文本块坐标还原规则表格, 输出 Markdown/CSV 友好的行列结构"},
    };
    return table;
}
