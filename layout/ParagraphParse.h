#pragma once
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "layout/Nbbox.h"

// One text line as the paragraph finder sees it.
struct ParagraphUnit {
    double l = 0.0;
    double top = 0.0;
    double r = 0.0;
    double bottom = 0.0;
    unsigned cFirst = 0;
    unsigned cLast = 0;
    void *handle = nullptr;
};

// Decides which lines of one region form a paragraph and writes the separator after each
// line: the joining rule inside a paragraph, a line break after its last line. It sees the
// lines only through the callbacks and never reorders anything its caller holds.
class ParagraphParse {
public:
    using GetInfo = std::function<std::tuple<Nbbox, unsigned, unsigned>(void *)>;
    using SetEnd = std::function<void(void *, const std::string &)>;

    ParagraphParse(GetInfo get_info, SetEnd set_end);

    // Every handle gets exactly one set_end call. Exceptions of the callbacks are logged
    // and passed on.
    void run(const std::vector<void *> &text_blocks);
    std::vector<ParagraphUnit> getUnits(const std::vector<void *> &text_blocks);
    // Sorts the units by top (stable), then groups, merges and writes the separators.
    void parse(std::vector<ParagraphUnit> &units);

private:
    GetInfo get_info_;
    SetEnd set_end_;
    // Tolerance of left and right edges, as a multiple of a line height.
    double lineFactor;
};
