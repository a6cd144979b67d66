/*
 * Groups a region's text lines into paragraphs and writes each line's trailing separator through
 * callbacks supplied by the caller. run calls getUnits, which asks get_info for every handle's box
 * and its first and last code points, then calls parse. parse sorts the units top-down and grows
 * paragraphs greedily from running averages of left edge, right edge, height and line gap. It then
 * folds leftover one-line paragraphs into a neighbour and calls set_end for every unit. Exceptions
 * from the callbacks are logged and rethrown.
 */
#include "layout/ParagraphParse.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "layout/JoinRule.h"
#include "layout/LayoutLog.h"

ParagraphParse::ParagraphParse(GetInfo get_info, SetEnd set_end)
    : get_info_(std::move(get_info)), set_end_(std::move(set_end)), lineFactor(1.2)
{}

// set_end is called only inside parse, after getUnits has read every handle, so a get_info failure
// leaves every separator untouched.
void ParagraphParse::run(const std::vector<void *> &text_blocks)
{
    try {
        LayoutLog() << "ParagraphParse.run start: text_blocks.size=" << text_blocks.size();
        LayoutLog() << "ParagraphParse.run: calling getUnits...";
        std::vector<ParagraphUnit> units = getUnits(text_blocks);
        LayoutLog() << "ParagraphParse.run: getUnits returned, units.size=" << units.size();
        LayoutLog() << "ParagraphParse.run: calling parse...";
        parse(units);
        LayoutLog() << "ParagraphParse.run: parse done";
        LayoutLog() << "ParagraphParse.run SUCCESS";
    } catch (const std::exception &e) {
        LayoutLog() << "ParagraphParse.run EXCEPTION: " << e.what();
        throw;
    } catch (...) {
        LayoutLog() << "ParagraphParse.run UNKNOWN EXCEPTION";
        throw;
    }
}

std::vector<ParagraphUnit> ParagraphParse::getUnits(const std::vector<void *> &text_blocks)
{
    LayoutLog() << "ParagraphParse.getUnits start: text_blocks.size=" << text_blocks.size();
    std::vector<ParagraphUnit> units;
    units.reserve(text_blocks.size());
    // Units keep input order and carry the handle. The box is copied field by field, so the later
    // sort moves only the units.
    for (size_t i = 0; i < text_blocks.size(); ++i) {
        void *handle = text_blocks[i];
        LayoutLog() << "getUnits[" << i << "]: processing handle=" << static_cast<const void *>(handle);
        try {
            const auto info = get_info_(handle);
            LayoutLog() << "getUnits[" << i << "]: get_info returned";
            const Nbbox &box = std::get<0>(info);
            ParagraphUnit unit;
            unit.l = box.x0;
            unit.top = box.y0;
            unit.r = box.x1;
            unit.bottom = box.y1;
            unit.cFirst = std::get<1>(info);
            unit.cLast = std::get<2>(info);
            unit.handle = handle;
            LayoutLog() << "getUnits[" << i << "]: bbox: x0=" << box.x0 << ", y0=" << box.y0 << ", x1=" << box.x1
                        << ", y1=" << box.y1;
            LayoutLog() << "getUnits[" << i << "]: cFirst=" << unit.cFirst << ", cLast=" << unit.cLast;
            units.push_back(unit);
            LayoutLog() << "getUnits[" << i << "]: added to units, current size=" << units.size();
        } catch (const std::exception &e) {
            LayoutLog() << "getUnits[" << i << "] EXCEPTION: " << e.what();
            throw;
        } catch (...) {
            LayoutLog() << "getUnits[" << i << "] UNKNOWN EXCEPTION";
            throw;
        }
    }
    LayoutLog() << "ParagraphParse.getUnits done: units.size=" << units.size();
    return units;
}

namespace {

double unitHeight(const ParagraphUnit &u)
{
    return u.bottom - u.top;
}

}  // namespace

void ParagraphParse::parse(std::vector<ParagraphUnit> &units)
{
    LayoutLog() << "ParagraphParse.parse start: units.size=" << units.size();
    if (units.empty()) {
        LayoutLog() << "ParagraphParse.parse: units empty, return";
        return;
    }
    LayoutLog() << "ParagraphParse.parse: sorting units...";
    // Stable, so lines with equal tops keep the caller's order.
    std::stable_sort(units.begin(), units.end(),
                     [](const ParagraphUnit &a, const ParagraphUnit &b) { return a.top < b.top; });
    LayoutLog() << "ParagraphParse.parse: sorted";

    const double f = lineFactor;

    LayoutLog() << "ParagraphParse.parse: initializing variables...";
    std::vector<std::vector<ParagraphUnit *>> paras;
    std::vector<bool> multiLine;
    std::vector<double> spacing;

    // units is non-empty here because of the check above. L, R and H are running averages of left
    // edge, right edge and height, and G is the running line gap. Each unit either joins current
    // or starts it, so previousBottom is always the bottom of current's last line.
    std::vector<ParagraphUnit *> current{&units[0]};
    double L = units[0].l;
    double R = units[0].r;
    double H = unitHeight(units[0]);
    double G = 0.0;
    bool currentMulti = false;
    double previousBottom = units[0].bottom;
    LayoutLog() << "ParagraphParse.parse: variables initialized";

    // multiLine and spacing stay parallel to paras by index. The merge step below relies on this
    // and erases from all three together.
    auto archive = [&]() {
        paras.push_back(std::move(current));
        multiLine.push_back(currentMulti);
        spacing.push_back(G);
    };

    LayoutLog() << "ParagraphParse.parse: processing units...";
    for (size_t o = 1; o < units.size(); ++o) {
        ParagraphUnit &u = units[o];
        LayoutLog() << "ParagraphParse.parse: processing unit[" << o << "]";
        LayoutLog() << "ParagraphParse.parse: unit[" << o << "] bbox: l=" << u.l << ", top=" << u.top << ", r=" << u.r
                    << ", bottom=" << u.bottom;
        const double d = u.top - previousBottom;
        // Example with f 1.2 and H 20: edges may differ by up to 24, so a line at l 110 under a
        // running L of 100 qualifies. The gap test applies only once the paragraph has two lines,
        // so the second line joins on its edges alone.
        bool same = std::fabs(L - u.l) <= f * H && std::fabs(R - u.r) <= f * H;
        if (same && currentMulti)
            same = d < 0.5 * H + G;
        LayoutLog() << "ParagraphParse.parse: unit[" << o << "] same=" << same;
        if (same) {
            // G averages each new gap with the old one. Gaps 5 then 7 give G 6, so with all
            // heights 20 the next line needs a gap under 16.
            G = currentMulti ? (G + d) / 2.0 : d;
            currentMulti = true;
            current.push_back(&u);
            // Halving each time weights recent lines more than a plain mean: lefts 100, 110, 110
            // give 107.5.
            L = (L + u.l) / 2.0;
            R = (R + u.r) / 2.0;
            H = (H + unitHeight(u)) / 2.0;
            LayoutLog() << "ParagraphParse.parse: unit[" << o << "] added to current para";
        } else {
            LayoutLog() << "ParagraphParse.parse: unit[" << o << "] starting new para";
            // A rejected line closes the current paragraph and opens a fresh one with G 0.
            archive();
            LayoutLog() << "ParagraphParse.parse: archived para, paras.size=" << paras.size();
            current = {&u};
            L = u.l;
            R = u.r;
            H = unitHeight(u);
            G = 0.0;
            currentMulti = false;
            LayoutLog() << "ParagraphParse.parse: new para initialized";
        }
        previousBottom = u.bottom;
    }
    LayoutLog() << "ParagraphParse.parse: archiving last para";
    // The last paragraph is never closed inside the loop, so it is archived here.
    archive();
    LayoutLog() << "ParagraphParse.parse: last para archived, paras.size=" << paras.size();

    // A paragraph left with one line joins the paragraph above when it ends short under
    // it, or the one below when it is that paragraph's indented first line.
    LayoutLog() << "ParagraphParse.parse: merging single-line paras...";
    // Walks from the last paragraph down, so erasing index i only shifts paragraphs already
    // visited. A paragraph that received a merged line has two lines or more and is skipped when
    // reached.
    for (size_t idx = paras.size(); idx-- > 0;) {
        const size_t i = idx;
        LayoutLog() << "ParagraphParse.parse: checking para[" << i << "]";
        if (paras[i].size() != 1) {
            LayoutLog() << "ParagraphParse.parse: para[" << i << "] size=" << paras[i].size() << ", skip";
            continue;
        }
        LayoutLog() << "ParagraphParse.parse: para[" << i << "] is single-line, checking merge...";
        const ParagraphUnit &S = *paras[i][0];

        bool up = false;
        double upDist = 0.0;
        if (i > 0) {
            LayoutLog() << "ParagraphParse.parse: checking up para[" << (i - 1) << "]";
            const ParagraphUnit &U = *paras[i - 1].back();
            const double hu = unitHeight(U);
            // Up needs S's left edge within f times U's height of U's left edge, and S ending no
            // further past U's right edge than that. A short last line passes.
            up = f * hu >= std::fabs(U.l - S.l) && S.r <= U.r + f * hu;
            LayoutLog() << "ParagraphParse.parse: up_flag=" << up << " (dist=" << std::fabs(U.l - S.l) << ", h=" << hu
                        << ")";
            upDist = S.top - U.bottom;
            // Against a multi-line paragraph the gap must also fit that paragraph's spacing. With
            // hu 20 and spacing 6, a gap over 16 blocks the merge.
            if (multiLine[i - 1] && upDist > 0.5 * hu + spacing[i - 1]) {
                up = false;
                LayoutLog() << "ParagraphParse.parse: up_flag=false (line spacing too large)";
            }
        }

        bool down = false;
        double downDist = 0.0;
        if (i + 1 < paras.size()) {
            LayoutLog() << "ParagraphParse.parse: checking down para[" << (i + 1) << "]";
            const ParagraphUnit &D = *paras[i + 1].front();
            const double hd = unitHeight(D);
            LayoutLog() << "ParagraphParse.parse: down_l=" << D.l << ", l=" << S.l << ", down_h=" << hd;
            // S may start up to f heights left of D or up to f plus one heights right of it, which
            // allows an indented first line. With hd 20 that range runs from D.l minus 24 to D.l
            // plus 44.
            if (S.l < D.l - f * hd || S.l > D.l + (f + 1.0) * hd) {
                down = false;
                LayoutLog() << "ParagraphParse.parse: down_flag=false (left indent condition not met)";
            } else if (paras[i + 1].size() >= 2) {
                down = f * hd >= std::fabs(D.r - S.r);
                LayoutLog() << "ParagraphParse.parse: down_flag=" << down << " (multi-line, right align)";
            } else {
                down = S.r > D.r - f * hd;
                LayoutLog() << "ParagraphParse.parse: down_flag=" << down << " (single-line, right can exceed)";
            }
            downDist = D.top - S.bottom;
            if (multiLine[i + 1] && downDist > 0.5 * hd + spacing[i + 1]) {
                down = false;
                LayoutLog() << "ParagraphParse.parse: down_flag=false (line spacing too large)";
            }
        }

        LayoutLog() << "ParagraphParse.parse: up_flag=" << up << ", down_flag=" << down;
        bool mergeUp = false;
        bool mergeDown = false;
        if (up && down) {
            LayoutLog() << "ParagraphParse.parse: both flags true, upDist=" << upDist << ", downDist=" << downDist;
            // Equal distances go to the paragraph below.
            if (upDist < downDist) {
                mergeUp = true;
                LayoutLog() << "ParagraphParse.parse: merging to up para";
            } else {
                mergeDown = true;
                LayoutLog() << "ParagraphParse.parse: merging to down para";
            }
        } else if (up) {
            mergeUp = true;
            LayoutLog() << "ParagraphParse.parse: merging to up para only";
        } else if (down) {
            mergeDown = true;
            LayoutLog() << "ParagraphParse.parse: merging to down para only";
        }
        if (!mergeUp && !mergeDown)
            continue;

        // Merging up appends S as the last line, and merging down puts it first. Paragraphs are
        // consecutive runs in top order, so each paragraph stays in top order.
        ParagraphUnit *moved = paras[i][0];
        if (mergeUp)
            paras[i - 1].push_back(moved);
        else
            paras[i + 1].insert(paras[i + 1].begin(), moved);
        LayoutLog() << "ParagraphParse.parse: erasing merged para[" << i << "]";
        // The receiving paragraph keeps the multiLine and spacing values it got during grouping.
        paras.erase(paras.begin() + static_cast<std::ptrdiff_t>(i));
        multiLine.erase(multiLine.begin() + static_cast<std::ptrdiff_t>(i));
        spacing.erase(spacing.begin() + static_cast<std::ptrdiff_t>(i));
        LayoutLog() << "ParagraphParse.parse: para erased, paras.size=" << paras.size();
    }
    LayoutLog() << "ParagraphParse.parse: merging done, paras.size=" << paras.size();

    LayoutLog() << "ParagraphParse.parse: refreshing paras, setting end...";
    // Each unit is in exactly one paragraph and none is empty, so set_end runs once per handle. A
    // line gets the joining rule for its cLast and the next line's cFirst, and the paragraph's
    // last line gets a line break.
    for (size_t p = 0; p < paras.size(); ++p) {
        const std::vector<ParagraphUnit *> &para = paras[p];
        LayoutLog() << "ParagraphParse.parse: refreshing para[" << p << "], size=" << para.size();
        for (size_t s = 0; s + 1 < para.size(); ++s) {
            LayoutLog() << "ParagraphParse.parse: para[" << p << "] line[" << s << "] setting end";
            const unsigned letter1 = para[s]->cLast;
            const unsigned letter2 = para[s + 1]->cFirst;
            LayoutLog() << "ParagraphParse.parse: letter1=" << letter1 << ", letter2=" << letter2;
            const std::string separator = joinSeparator(letter1, letter2);
            LayoutLog() << "ParagraphParse.parse: separator='" << separator << "'";
            // A failing set_end stops the pass, and handles written before it keep their new
            // separators.
            try {
                set_end_(para[s]->handle, separator);
            } catch (const std::exception &e) {
                LayoutLog() << "ParagraphParse.parse: EXCEPTION in set_end_: " << e.what();
                throw;
            } catch (...) {
                LayoutLog() << "ParagraphParse.parse: UNKNOWN EXCEPTION in set_end_";
                throw;
            }
            LayoutLog() << "ParagraphParse.parse: end set successfully";
        }
        LayoutLog() << "ParagraphParse.parse: para[" << p << "] setting last line end to newline";
        try {
            set_end_(para.back()->handle, "\n");
        } catch (const std::exception &e) {
            LayoutLog() << "ParagraphParse.parse: EXCEPTION in set_end_ (last): " << e.what();
            throw;
        } catch (...) {
            LayoutLog() << "ParagraphParse.parse: UNKNOWN EXCEPTION in set_end_ (last)";
            throw;
        }
        LayoutLog() << "ParagraphParse.parse: last line end set successfully";
    }
    LayoutLog() << "ParagraphParse.parse: all paras refreshed, done";
}
