/*
 * Keeps the single table of layout strategies and answers lookups over it by a linear scan.
 * findLayoutStrategy and layoutStrategyKey point into the static table, so the pointers they
 * return stay valid for the rest of the program.
 */
#include "layout/LayoutStrategies.h"

const std::vector<LayoutStrategyInfo> &layoutStrategies()
{
    // Function-local static: built once, thread-safely, on first use.
    static const std::vector<LayoutStrategyInfo> table = {
        {"multi_para", "多栏段落", "多栏版面, 合并为自然段, 段间换行 (推荐文档)", LayoutStrategy::MultiPara},
        {"multi_line", "多栏换行", "多栏版面, 每行换行", LayoutStrategy::MultiLine},
        {"multi_none", "多栏连续", "多栏版面, 无换行, 连续文本", LayoutStrategy::MultiNone},
        {"single_para", "单栏段落", "单栏版面, 合并为自然段, 段间换行", LayoutStrategy::SinglePara},
        {"single_line", "单栏换行", "单栏版面, 每行换行", LayoutStrategy::SingleLine},
        {"single_none", "单栏连续", "单栏版面, 无换行, 连续文本", LayoutStrategy::SingleNone},
        {"single_code", "单栏缩进", "单栏版面, 保留原始缩进与换行", LayoutStrategy::SingleCode},
        {"table_grid", "表格识别", "按文本块坐标还原规则表格, 输出 Markdown/CSV 友好的行列结构",
         LayoutStrategy::TableGrid},
    };
    return table;
}

const LayoutStrategyInfo *findLayoutStrategy(const std::string &key)
{
    for (const LayoutStrategyInfo &row : layoutStrategies()) {
        // Compared as std::string against the C string, so the match is exact and case-sensitive.
        // The first matching row wins.
        if (key == row.key)
            return &row;
    }
    return nullptr;
}

const char *layoutStrategyKey(LayoutStrategy strategy)
{
    for (const LayoutStrategyInfo &row : layoutStrategies()) {
        if (row.strategy == strategy)
            return row.key;
    }
    // Every strategy has its row; this is never reached.
    return layoutStrategies().front().key;
}

bool isTableStrategy(const std::string &key)
{
    const LayoutStrategyInfo *row = findLayoutStrategy(key);
    // An unknown key gives null here and therefore false.
    return row && row->strategy == LayoutStrategy::TableGrid;
}
