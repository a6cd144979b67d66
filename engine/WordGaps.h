#pragma once
#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

// Where the picture of one text line shows no ink, column by column, so that the room of a
// word space can be told from the room between two letters of a word where the recogniser has
// no say: a soft scan or a short line of figures ("16 / 95") leaves it blind to a space the
// page plainly shows.
//
// The line's band is the tallest run of rows that each hold at least a tenth of the fullest
// row's ink: the letters from their tops to the baseline, without the descenders and without
// the edges of the lines above and below that a crop takes in. Ink is what differs from the
// background (the median grey) by at least a third as much as the line's strongest pixels do
// (dark on light or light on dark), so that a full stop or a slash that a scan's blur left pale
// still counts.
class LineInk {
public:
    // A line picture, grey or BGR.
    explicit LineInk(const cv::Mat &line);
    int width() const { return static_cast<int>(blank_.size()); }
    // The band's height in rows; 0 for a picture without ink of enough contrast, whose gaps
    // tell nothing.
    int bandHeight() const { return bandHeight_; }
    // The widest run of columns without ink in the band that lies wholly between the columns
    // from and to, with ink on both its sides inside them; 0 when there is none.
    int widestGap(double from, double to) const;
    // The widest run of columns without ink, with ink on both its sides, that reaches into the
    // columns from to to: the room a space the recogniser wrote in those columns stands in,
    // which goes on beyond the space's own columns; 0 when there is none.
    int gapAround(double from, double to) const;

    // The run of ink nearest to a column (a mark a step of the model wrote there), the room on
    // either side of it (the runs of columns without ink up to the next ink; -1 where the line
    // ends) and how far it reaches below the band's foot, the baseline of the letters.
    struct Beside {
        int ink = 0;  // its width
        int left = -1;
        int right = -1;
        int below = 0;    // the most rows of ink it runs down from the band's foot, in one column
        int height = -1;  // its highest row of ink, in rows up from the band's foot
        int first = -1;   // its first column
        int stems = 0;    // its runs of columns whose ink reaches down to its lowest rows
        int under = 0;    // its columns whose ink runs on below the band's foot
    };
    Beside roomBeside(double column) const;

private:
    std::vector<bool> blank_;
    // Per column, the rows of ink that run on down from the band's foot without a break.
    std::vector<int> below_;
    // Per column, the highest row of ink over the band's foot, in rows up from it; -1 for none.
    std::vector<int> height_;
    // Per column, its lowest row of ink; -1 for none.
    std::vector<int> lowest_;
    int bandHeight_ = 0;
};

// How wide a gap between two characters must be to hold a word space: kWordGapShare of the
// line's band (a space with the sides of its letters is half their height or more in a
// sans-serif face, the room between two letters of a word a fifth or less), and in a line with
// spaces the recogniser wrote itself, kWrittenSpaceShare of the middle one of their gaps too,
// so that a monospace line, whose letters stand further apart, keeps its words whole; a lower
// share splits words of code on screenshots (bench/english/NOTES.md).
constexpr double kWordGapShare = 0.45;
// Between a CJK character and a Latin letter or digit a page sets a space or none ("像 aptitude
// 和", "用ls命令"), and without one the two stand as close as two CJK characters do, about a tenth
// of the band apart. A space there is kCjkEdgeGapShare of the band: the CJK face's narrow space
// with the sides of its two characters, a third of the band or more, where the Latin space of a
// word gap is more (the choice: bench/english/NOTES.md).
constexpr double kCjkEdgeGapShare = 0.3;
// Beside a quote or a dash the room is kCjkMarkGapShare of the band: the mark's ink is narrow in
// its cell, and a monospace one sets it amid a cell as wide as a letter's, up to 0.29 of the band
// from the CJK beside it without a space (a space in the CJK face's narrow one: 0.33 or more).
constexpr double kCjkMarkGapShare = 0.35;
constexpr double kWrittenSpaceShare = 0.75;

// A space, whoever wrote it, also needs room against the letters of its own run: kRunSpacing
// times the middle gap between the letters of the words around it (kRunReach pairs of letters
// on either side, none with a space of the model's between them). A word of code in a
// monospace face amid proportional text sets its letters wide apart in their cells, and the
// room beside its colons, slashes and thin letters is as wide as a space of the prose around
// it: against the line's own band ("stab le", "52 : 54", "less (1)") it reads as a word gap,
// against its run it does not. In prose the letters nearly touch, and the bound stays far below
// a space (the choice of 2.5: bench/english/NOTES.md).
constexpr double kRunSpacing = 2.5;
constexpr int kRunReach = 4;
// A space the model wrote itself is dropped only below this share of that bound: a j's tail
// under the word before it narrows a plain word space ("fox jumps").
constexpr double kWrittenRunShare = 0.8;
// A space beside a mark that joins the parts of a token (. , : ; @) needs kMarkSideShare times
// the room on the mark's other side: in prose the mark hugs the word it ends and the space stands
// alone on its far side ("Note: this", "end. Next"), where a monospace face centres the mark in
// its cell ("00:1A:2B", "/usr/sbin:$PATH") and a proportional one sets "@" with the same room
// on both sides ("john.doe@example.org").
constexpr double kMarkSideShare = 1.6;
// A space the model wrote itself beside such a mark needs less: kWrittenMarkSideShare. At a
// fractional device scale a proportional comma between two words of code stands closer to the
// space after it than 1.6 ("exists(), lexists()": 14 columns before the comma, 22 after), where
// a monospace token that the model gave a space sets its mark nearly amid its cell
// ("/usr/local/sbin: /usr", 10 and 13; the figures: bench/english/NOTES.md).
constexpr double kWrittenMarkSideShare = 1.4;
// The widest run of ink, in shares of the line's band, that is a mark alone: wider, and the mark
// has run into the letters beside it (a comma under the e of a small "type,"), whose rooms tell
// nothing of it. An "@" is as wide as a capital and a half.
constexpr double kThinMarkInk = 0.45;
constexpr double kAtSignInk = 1.5;
// A vertical bar read as a 1, l or I: a stroke no wider than kBarInk of the band whose ink runs on
// below the band's foot by kBarDescent of it, in most of its columns (an l run into the comma
// after it has the comma's tail below it, under a column or two of the run). The three letters
// stand on the baseline (below it by none in nearly all of them, their ink a sixth to a fifth of
// the band wide); a bar hangs below it by a tenth to two fifths of the band, however much of it
// the line's box cut off (the figures: bench/english/NOTES.md).
constexpr double kBarInk = 0.25;
constexpr double kBarDescent = 0.1;
// The case of a letter that has one shape in both cases (c o s u v w x z) is its height: a
// capital's reaches the line's capitals (its letters of the capitals' height, the middle one),
// a small one's the line's x-height (the middle one of its a e m n r), the nearer of the two by a
// row or more. Only where the two lie kCaseHeightShare of the band apart: a blur or a face whose
// small letters are nearly as tall tells nothing. A line without small letters has its x-height
// at kXHeightOfCapitals of its capitals' (0.68-0.78 in the faces of screens and print). A run of
// ink shared with a neighbour, or wider than kLetterInk of the band, is letters that touch
// ("To"), whose heights are not one's.
constexpr double kCaseHeightShare = 0.15;
constexpr double kXHeightOfCapitals = 0.72;
constexpr double kLetterInk = 1.3;
// Two slashes the model wrote as one ("https:/lists"): the ink of its steps is kDoubleSlashWidth
// of its height wide or more, where one slash is less than half as wide as it is tall (a third
// in Times, two fifths in DejaVu Sans) and two side by side nearly as wide as tall.
constexpr double kDoubleSlashWidth = 0.75;
// A parenthesis reaches kParenthesisHeight of the line's band above its foot or more (it rises to
// the capitals' height and beyond) and runs on below it.
constexpr double kParenthesisHeight = 0.8;
// A monospace line: of the distances between neighbouring characters' centres of ink, at least
// kMonospaceShare lie within kMonospaceFit of a whole number of the line's pitch, over
// kMonospacePairs pairs or more, and at least kMonospaceMeasured of all its pairs.
constexpr double kMonospaceFit = 0.2;
constexpr double kMonospaceShare = 0.9;
constexpr size_t kMonospacePairs = 6;
constexpr double kMonospaceMeasured = 0.6;
// A blank cell between two characters leaves a gap of kMonospaceBlankShare of the pitch or more
// between their ink.
constexpr double kMonospaceBlankShare = 0.6;
