#pragma once
#include <string>
#include <vector>

// The strategies a user can choose. All but TableGrid are ways of applyLayout; TableGrid
// rebuilds a table from the block boxes instead, which the front ends that offer it do
// without calling applyLayout.
enum class LayoutStrategy {
    MultiPara,
    MultiLine,
    MultiNone,
    SinglePara,
    SingleLine,
    SingleNone,
    SingleCode,
    TableGrid
};

// One row of the layout menu: key, short display name, description (UTF-8), and the strategy
// the key names. The key is the text that option values, settings and requests carry.
struct LayoutStrategyInfo {
    const char *key;
    const char *name;
    const char *description;
    LayoutStrategy strategy;
};

// The eight rows of the layout menu: the seven keys of applyLayout (layout/Layout.h) followed
// by "table_grid" (table reconstruction, which is not a key of applyLayout). Built once,
// read-only afterwards. The one list of the strategies' keys and names: the command line,
// the service, the window and the layout step all take theirs from here.
const std::vector<LayoutStrategyInfo> &layoutStrategies();

// The row whose key is key, byte for byte; null for any other text (a key in other letter
// case, "none", "smart", the empty text).
const LayoutStrategyInfo *findLayoutStrategy(const std::string &key);

// The key of a strategy: its row's key.
const char *layoutStrategyKey(LayoutStrategy strategy);

// The key names the table strategy: the blocks become a table, no layout step runs.
bool isTableStrategy(const std::string &key);
