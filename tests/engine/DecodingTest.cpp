// CTC decoding, the character list, option defaults, the orientation input and file input.
#include "engine/AngleNet.h"
#include "engine/CrnnNet.h"
#include "engine/DetectParams.h"
#include "engine/LatinContext.h"
#include "engine/OcrEngine.h"
#include "engine/WordGaps.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// One step per class index; the chosen class scores 0.9, the others 0.1.
std::vector<float> steps(const std::vector<int> &classes, size_t k)
{
    std::vector<float> v;
    for (int c : classes)
        for (size_t i = 0; i < k; ++i)
            v.push_back(static_cast<int>(i) == c ? 0.9f : 0.1f);
    return v;
}

struct CtcCase {
    const char *name;
    std::vector<int> classes;
    std::string text;
};

TEST(DecodeCtc, GreedyDecodingTable)
{
    const std::vector<std::string> keys = {"#", "a", "b", " "};
    const CtcCase cases[] = {
        {"repeat with blank between", {1, 1, 0, 1}, "aa"},
        {"plain repeat", {1, 1, 1}, "a"},
        {"blank first", {0, 1}, "a"},
        {"first step emits", {2}, "b"},
        {"last class at last step", {1, 3}, "a "},
        {"all blank", {0, 0, 0}, ""},
        {"no steps", {}, ""},
    };
    for (const CtcCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = decodeCtc(steps(c.classes, 4), c.classes.size(), 4, keys);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.charScores.size(), c.text.size());
        for (float s : line.charScores)
            EXPECT_FLOAT_EQ(s, 0.9f);
        EXPECT_EQ(line.time, 0.0);
    }
}

TEST(DecodeCtc, TiesAndClassesWithoutEntries)
{
    const std::vector<std::string> keys = {"#", "a", "b", " "};
    // Two equal maxima: the lower class index wins.
    const TextLine tie = decodeCtc({0.1f, 0.5f, 0.5f, 0.1f}, 1, 4, keys);
    EXPECT_EQ(tie.text, "a");

    // A shorter list drops classes beyond it, but they still break a repetition.
    const std::vector<std::string> shortKeys = {"#", "a"};
    EXPECT_EQ(decodeCtc(steps({2, 1, 1}, 4), 3, 4, shortKeys).text, "a");
    EXPECT_EQ(decodeCtc(steps({1, 3, 1}, 4), 3, 4, shortKeys).text, "aa");
    EXPECT_EQ(decodeCtc(steps({1, 2, 3}, 4), 3, 4, {}).text, "");

    // Multi-byte entries join without separator; scores are per character.
    const std::vector<std::string> cjk = {"#", "文", "字"};
    const TextLine line = decodeCtc({0, 0.8f, 0.1f, 0, 0.2f, 0.7f}, 2, 3, cjk);
    EXPECT_EQ(line.text, "文字");
    ASSERT_EQ(line.charScores.size(), 2u);
    EXPECT_FLOAT_EQ(line.charScores[0], 0.8f);
    EXPECT_FLOAT_EQ(line.charScores[1], 0.7f);

    // Fewer values than steps x classes: only whole steps are read.
    EXPECT_EQ(decodeCtc({0.1f, 0.9f, 0.1f, 0.1f}, 5, 3, keys).text, "a");
}

// One step of a model output over the keys {"#", "a", "b", "文", "字", " "}: the blank, the
// space and one character with the given scores, every other class 0.
struct Step {
    float blank;
    float space;
    int key = 0;
    float score = 0;
};

std::vector<float> spacedSteps(const std::vector<Step> &steps, size_t classes = 6)
{
    std::vector<float> v;
    for (const Step &s : steps) {
        std::vector<float> row(classes, 0.0f);
        row[0] = s.blank;
        row[classes - 1] = s.space;
        if (s.key > 0)
            row[static_cast<size_t>(s.key)] = s.score;
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

size_t codePoints(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST(DecodeCtcSpaced, WhatTheModelGaveTheBlankTable)
{
    const std::vector<std::string> keys = {"#", "a", "b", "文", "字", " "};
    const Step a{0.05f, 0, 1, 0.95f}, b{0.05f, 0, 2, 0.95f}, wen{0.05f, 0, 3, 0.95f}, zi{0.05f, 0, 4, 0.95f};
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string text;
        float spaceScore;         // of the space written, when one is
        bool modelSpace = false;  // the model's own space won a step
    };
    const Case cases[] = {
        {"soft gap between letters", {a, {0.6f, 0.4f}, b}, "a b", 0.4f},
        {"weak steps add up", {a, {0.97f, 0.03f}, {0.97f, 0.03f}, b}, "a b", 0.0591f},
        {"too weak stays closed", {a, {0.96f, 0.04f}, b}, "ab", 0},
        {"a gap without space score", {a, {1.0f, 0}, {1.0f, 0}, b}, "ab", 0},
        {"space the model wrote is not doubled", {a, {0.1f, 0.9f}, {0.6f, 0.4f}, b}, "a b", 0, true},
        // The model's own space between two CJK characters, or at either end of the line: the
        // picture has none there. Between a Latin word and a CJK one it may.
        {"the model's space between CJK characters", {wen, {0.1f, 0.9f}, zi}, "文字", 0, true},
        {"the model's space beside a CJK word", {a, {0.1f, 0.9f}, wen, {0.1f, 0.9f}, b}, "a 文 b", 0, true},
        {"the model's space at the ends", {{0.1f, 0.9f}, a, {0.6f, 0.4f}, b, {0.1f, 0.9f}}, "a b", 0.4f, true},
        {"between repeats of one letter", {a, {0.6f, 0.4f}, a}, "a a", 0.4f},
        {"never between CJK characters", {wen, {0.55f, 0.45f}, zi}, "文字", 0},
        {"nor between CJK and Latin", {a, {0.55f, 0.45f}, wen, {0.55f, 0.45f}, b}, "a文b", 0},
        {"nor before the first character", {{0.6f, 0.4f}, a}, "a", 0},
        {"nor after the last", {a, {0.6f, 0.4f}}, "a", 0},
        // Thin letters the blank outscored.
        {"letter second to the blank", {a, {0.75f, 0, 2, 0.25f}, a}, "aba", 0},
        {"too weak a letter", {a, {0.85f, 0, 2, 0.15f}, a}, "aa", 0},
        {"the letter before, still in its own step", {a, {0.7f, 0, 1, 0.3f}, b}, "ab", 0},
        {"a double letter past a blank step", {a, {0.95f, 0}, {0.7f, 0, 1, 0.3f}, b}, "aab", 0},
        {"space and letter in the order of their steps", {a, {0.6f, 0.4f}, {0.7f, 0, 2, 0.3f}, a}, "a ba", 0.4f},
        {"no CJK character", {a, {0.7f, 0, 3, 0.3f}, b}, "ab", 0},
        // Two words in neighbouring steps: the space only comes second beside a letter.
        {"space second in the next letter's step", {a, {0.05f, 0.15f, 2, 0.8f}}, "a b", 0.15f},
        {"space second in the letter's own last step", {a, {0.05f, 0.12f, 1, 0.83f}, b}, "a b", 0.12f},
        {"too weak beside a letter", {a, {0.05f, 0.08f, 2, 0.87f}}, "ab", 0},
        {"never beside CJK in neighbouring steps", {wen, {0.05f, 0.3f, 4, 0.65f}}, "文字", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> v = spacedSteps(c.steps);
        const TextLine line = decodeCtcSpaced(v.data(), v.size(), c.steps.size(), 6, keys);
        EXPECT_EQ(line.text, c.text);
        ASSERT_EQ(line.charScores.size(), codePoints(c.text));
        if (c.spaceScore > 0) {
            const size_t at = line.text.find(' ');
            ASSERT_NE(at, std::string::npos);
            EXPECT_NEAR(line.charScores[at], c.spaceScore, 1e-4f);
        }
        // Plain greedy decoding of the same steps has only the spaces that won a step.
        EXPECT_EQ(decodeCtc(v, c.steps.size(), 6, keys).text.find(' ') != std::string::npos, c.modelSpace);
    }
}

// The model's own space beside a mark of CJK text: a full-width mark holds its room in its own
// cell, and so does the full-width colon the model reads narrow after a CJK character; in a
// line without CJK text, a full-width mark is its ASCII one read wide, and the space after it
// stands.
TEST(DecodeCtcSpaced, SpacesBesideMarksOfCjkText)
{
    const std::vector<std::string> keys = {"#", "a", "b", "文", "。", "，", ":", " "};
    const Step a{0.05f, 0, 1, 0.95f}, b{0.05f, 0, 2, 0.95f}, wen{0.05f, 0, 3, 0.95f}, stop{0.05f, 0, 4, 0.95f},
        comma{0.05f, 0, 5, 0.95f}, colon{0.05f, 0, 6, 0.95f}, space{0.1f, 0.9f};
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string text;
    };
    const Case cases[] = {
        {"after a full-width stop", {wen, stop, space, wen}, "文。文"},
        {"before a Latin word after a full-width stop", {wen, stop, space, a}, "文。a"},
        {"after a colon after a CJK character", {wen, colon, space, a, b}, "文:ab"},
        {"after a colon in Latin text", {a, colon, space, b}, "a: b"},
        {"after a full-width comma in Latin text", {a, comma, space, b}, "a， b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> v = spacedSteps(c.steps, keys.size());
        EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), c.steps.size(), keys.size(), keys).text, c.text);
    }
}

TEST(DecodeCtcSpaced, ListWithoutSpaceEntryHasNoSpaceToWrite)
{
    // Its last class is a letter like any other.
    const std::vector<std::string> keys = {"#", "a", "b", "文", "字", "x"};
    const std::vector<float> v = spacedSteps({{0.05f, 0, 1, 0.95f}, {0.55f, 0.45f}, {0.05f, 0, 2, 0.95f}});
    EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), 3, 6, keys).text, "axb");
}

// A line of block letters 20 rows tall, ink on a background: each entry of widths is a letter
// of that many columns, each entry of gaps the room after it.
cv::Mat blockLine(const std::vector<int> &widths, const std::vector<int> &gaps, uchar background, uchar ink)
{
    int width = 10;
    for (size_t i = 0; i < widths.size(); ++i)
        width += widths[i] + (i < gaps.size() ? gaps[i] : 10);
    cv::Mat line(40, width, CV_8UC3, cv::Scalar::all(background));
    int x = 10;
    for (size_t i = 0; i < widths.size(); ++i) {
        cv::rectangle(line, cv::Rect(x, 10, widths[i], 20), cv::Scalar::all(ink), cv::FILLED);
        x += widths[i] + (i < gaps.size() ? gaps[i] : 10);
    }
    return line;
}

TEST(LineInk, GapsBetweenLettersAreMeasuredInTheLinesBand)
{
    // Letters at 10-16, 20-26 and 38-44: a gap of 3 and one of 11.
    const cv::Mat dark = blockLine({7, 7, 7}, {3, 11}, 235, 30);
    const LineInk ink(dark);
    EXPECT_EQ(ink.bandHeight(), 20);
    EXPECT_EQ(ink.widestGap(12, 42), 11);
    EXPECT_EQ(ink.widestGap(12, 24), 3);
    // A run that a range's end cuts is not measured: it may go on beyond.
    EXPECT_EQ(ink.widestGap(28, 42), 0);
    EXPECT_EQ(ink.widestGap(0, 12), 0);

    // Light letters on a dark screen measure the same.
    cv::Mat light;
    cv::bitwise_not(dark, light);
    EXPECT_EQ(LineInk(light).widestGap(12, 42), 11);

    // The edge of the line above, apart from the band, leaves the gap open; a tail hanging
    // from the band into it (a y's) closes what it covers.
    cv::Mat above = dark.clone();
    cv::rectangle(above, cv::Rect(27, 0, 8, 3), cv::Scalar::all(30), cv::FILLED);
    const LineInk withAbove(above);
    EXPECT_EQ(withAbove.bandHeight(), 20);
    EXPECT_EQ(withAbove.widestGap(12, 42), 11);
    cv::Mat tail = dark.clone();
    cv::rectangle(tail, cv::Rect(30, 30, 1, 7), cv::Scalar::all(30), cv::FILLED);
    const LineInk withTail(tail);
    EXPECT_EQ(withTail.bandHeight(), 20);
    EXPECT_EQ(withTail.widestGap(12, 42), 7);
    // A rule under a running head holds the fullest rows, yet the band is the letters'.
    cv::Mat ruled = dark.clone();
    cv::rectangle(ruled, cv::Rect(0, 34, ruled.cols, 2), cv::Scalar::all(30), cv::FILLED);
    const LineInk withRule(ruled);
    EXPECT_EQ(withRule.bandHeight(), 20);
    EXPECT_EQ(withRule.widestGap(12, 42), 11);

    // Noise of a scan does not fill a gap; too faint a line tells nothing.
    cv::Mat noisy = dark.clone();
    cv::Mat noise(noisy.size(), noisy.type());
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(40));
    noisy -= noise;
    EXPECT_EQ(LineInk(noisy).widestGap(12, 42), 11);
    EXPECT_EQ(LineInk(blockLine({7, 7, 7}, {3, 11}, 235, 200)).bandHeight(), 0);
    EXPECT_EQ(LineInk(cv::Mat()).bandHeight(), 0);
}

TEST(DecodeCtcSpaced, GapAsWideAsAWordSpaceGetsOne)
{
    // Four steps of 12 columns over a line whose letters sit at the steps 0 and 3: the model
    // gave the gap between them to the blank alone.
    const std::vector<std::string> keys = {"#", "a", "b", "文", "字", " "};
    const Step blank{0.99f, 0};
    struct Case {
        const char *name;
        int gap;  // the room between the two letters' ink, in columns
        Step first, second;
        std::string text;
    };
    const Step a{0.05f, 0, 1, 0.95f}, b{0.05f, 0, 2, 0.8f}, wen{0.05f, 0, 3, 0.95f}, zi{0.05f, 0, 4, 0.95f};
    const Case cases[] = {
        {"word gap", 12, a, b, "a b"},
        {"room between two letters", 6, a, b, "ab"},
        {"never between CJK characters", 12, wen, zi, "文字"},
        {"beside one where the picture shows a word gap", 12, a, zi, "a 字"},
        {"nor beside one at a letter's room", 4, a, zi, "a字"},
        {"and after one", 12, wen, b, "文 b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Letters 20 rows tall centred on the steps 0 and 3 (columns 6 and 42).
        const int half = (36 - c.gap) / 2;
        cv::Mat line(40, 48, CV_8UC3, cv::Scalar::all(240));
        cv::rectangle(line, cv::Rect(0, 10, 6 + half, 20), cv::Scalar::all(20), cv::FILLED);
        cv::rectangle(line, cv::Rect(42 - half, 10, 6 + half, 20), cv::Scalar::all(20), cv::FILLED);
        const LineInk ink(line);
        ASSERT_EQ(ink.widestGap(6, 42), c.gap);
        const std::vector<float> v = spacedSteps({c.first, blank, blank, c.second});
        const TextLine read = decodeCtcSpaced(v.data(), v.size(), 4, 6, keys, &ink);
        EXPECT_EQ(read.text, c.text);
        ASSERT_EQ(read.charScores.size(), codePoints(c.text));
        if (c.text == "a b") {
            EXPECT_NEAR(read.charScores[1], 0.8f, 1e-4f);  // the weaker of its two letters
        }
        // Without the picture the gap stays closed.
        EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), 4, 6, keys).text.find(' '), std::string::npos);
    }
}

TEST(DecodeCtcSpaced, ASpaceNeedsRoomAgainstItsOwnRun)
{
    // A run of eight letters 8 columns wide set 8 columns apart, as a monospace face sets them,
    // then the room of a space before a ninth: the model wrote a space there. Four columns per
    // step; each letter's entry sits on the step over its middle.
    const std::vector<std::string> keys = {"#", "a", "b", "文", "字", " "};
    const Step a{0.05f, 0, 1, 0.95f}, b{0.05f, 0, 2, 0.95f}, blank{0.99f, 0}, written{0.1f, 0.9f};
    struct Case {
        const char *name;
        int room;  // between the eighth letter and the ninth, in columns
        std::string text;
    };
    const Case cases[] = {
        {"as wide as the run's own letter gaps", 12,
         "abababab"
         "a"},
        {"a cell and more", 28, "abababab a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> gaps(8, 8);
        gaps[7] = c.room;
        const cv::Mat line = blockLine(std::vector<int>(9, 8), gaps, 240, 20);
        const LineInk ink(line);
        // Four columns a step: one step on each letter's middle, blanks between, and the
        // model's space in the step over the middle of the room.
        const int columns = 4;
        const int stepCount = line.cols / columns;
        std::vector<Step> steps(static_cast<size_t>(stepCount), blank);
        int x = 10;
        for (int i = 0; i < 9; ++i) {
            steps[static_cast<size_t>((x + 4) / columns)] = i % 2 ? b : a;
            if (i == 7)
                steps[static_cast<size_t>((x + 8 + gaps[7] / 2) / columns)] = written;
            x += 8 + (i < 8 ? gaps[static_cast<size_t>(i)] : 10);
        }
        const std::vector<float> v = spacedSteps(steps);
        EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), steps.size(), 6, keys, &ink).text, c.text);
        // Without the picture the model's space stands.
        EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), steps.size(), 6, keys).text, "abababab a");
    }
}

// One stroke of ink on a line picture: its columns and its rows.
struct Stroke {
    int x, width, top, bottom;
};

// A line 40 rows tall of strokes on a light background, and the model's steps over it: four
// columns a step, each stroke's key in the step over its middle, blanks elsewhere, and extra
// steps (a space) where given.
struct DrawnLine {
    cv::Mat picture;
    std::vector<Step> steps;

    DrawnLine(int width, const std::vector<std::pair<Stroke, Step>> &strokes,
              const std::vector<std::pair<int, Step>> &extra = {})
        : picture(40, width, CV_8UC3, cv::Scalar::all(240)), steps(static_cast<size_t>(width / 4), Step{0.99f, 0})
    {
        for (const auto &[stroke, step] : strokes) {
            cv::rectangle(picture, cv::Rect(stroke.x, stroke.top, stroke.width, stroke.bottom - stroke.top),
                          cv::Scalar::all(20), cv::FILLED);
            steps[static_cast<size_t>((stroke.x + stroke.width / 2) / 4)] = step;
        }
        for (const auto &[column, step] : extra)
            steps[static_cast<size_t>(column / 4)] = step;
    }
    std::string read(const std::vector<std::string> &keys) const
    {
        const LineInk ink(picture);
        const std::vector<float> v = spacedSteps(steps, keys.size());
        return decodeCtcSpaced(v.data(), v.size(), steps.size(), keys.size(), keys, &ink).text;
    }
};

// A space beside a comma needs more room than the comma's other side: a monospace token sets its
// mark amid its cell. The model's own space needs less of that than one the blank's steps gave:
// at a fractional device scale the comma after a word of code stands 14 columns from it and 22
// from the next ("exists(), lexists()").
TEST(DecodeCtcSpaced, ASpaceBesideAMarkNeedsMoreRoomThanItsOtherSide)
{
    const std::vector<std::string> keys = {"#", "a", "b", ",", " "};
    const Step a{0.05f, 0, 1, 0.95f}, b{0.05f, 0, 2, 0.95f}, comma{0.05f, 0, 3, 0.95f};
    const Step written{0.1f, 0.9f}, faint{0.6f, 0.4f};
    struct Case {
        const char *name;
        int before, after;  // the room on either side of the comma, in columns
        Step space;
        std::string text;
    };
    const Case cases[] = {
        {"written, the comma near the word before", 14, 22, written, "a, b"},
        {"written, far from both", 10, 20, written, "a, b"},
        {"written, the comma amid its cell", 10, 13, written, "a,b"},
        {"from the blank, near the word before", 14, 22, faint, "a,b"},
        {"from the blank, far from both", 10, 20, faint, "a, b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int commaAt = 10 + 16 + c.before, bAt = commaAt + 4 + c.after;
        const DrawnLine line(bAt + 16 + 10,
                             {{{10, 16, 10, 30}, a}, {{commaAt, 4, 24, 34}, comma}, {{bAt, 16, 10, 30}, b}},
                             {{commaAt + 4 + c.after / 2, c.space}});
        EXPECT_EQ(line.read(keys), c.text);
    }
    // A mark that opens the line has no other side: the space after it needs a word gap of the
    // line's band (".changes" of a list of commands, 8 columns at a band of 20; "end. Next", 12).
    const Step stop{0.05f, 0, 4, 0.95f};
    const std::vector<std::string> withStop = {"#", "a", "b", ",", ".", " "};
    for (const auto &[room, text] : {std::pair<int, const char *>{8, ".ab"}, {12, ". ab"}}) {
        SCOPED_TRACE(text);
        const int aAt = 10 + 4 + room;
        const DrawnLine line(aAt + 34 + 10,
                             {{{10, 4, 26, 30}, stop}, {{aAt, 16, 10, 30}, a}, {{aAt + 18, 16, 10, 30}, b}},
                             {{14 + room / 2, faint}});
        EXPECT_EQ(line.read(withStop), text);
    }
}

// Beside a CJK character a quote or a dash, as a Latin letter, has a space where the picture shows
// one ("参数 "FILE" 无效", "请用 --no-run 选项"), measured where the ink ends: the model may set the
// step of a narrow mark before its ink, amid the gap. A mark's own room in its cell asks more of
// the gap than a letter's. A comma or a stop beside a CJK character may be the full-width one
// read narrow, whose cell holds the room: it gets no space.
TEST(DecodeCtcSpaced, AQuoteOrADashBesideCjkHasTheSpaceThePictureShows)
{
    const std::vector<std::string> keys = {"#", "文", "字", "\"", "-", "a", ",", " "};
    const Step wen{0.05f, 0, 1, 0.95f}, zi{0.05f, 0, 2, 0.95f}, quote{0.05f, 0, 3, 0.95f}, dash{0.05f, 0, 4, 0.95f},
        a{0.05f, 0, 5, 0.95f}, comma{0.05f, 0, 6, 0.95f}, blank{0.99f, 0};
    // A CJK character 24 columns wide over the band's 20 rows (10 to 30), a letter's 14 rows, a
    // quote's top 6 and a dash's middle 2.
    const auto cjk = [](int x) { return Stroke{x, 24, 10, 30}; };
    const auto letter = [](int x) { return Stroke{x, 10, 16, 30}; };
    const Stroke quoteAt{0, 4, 10, 16}, dashAt{0, 6, 19, 21};
    const auto at = [](Stroke s, int x) {
        s.x = x;
        return s;
    };
    struct Case {
        const char *name;
        std::vector<std::pair<Stroke, Step>> strokes;
        std::vector<std::pair<int, Step>> extra;
        std::string text;
    };
    const Case cases[] = {
        {"a quote a space after the CJK", {{cjk(10), wen}, {at(quoteAt, 46), quote}, {letter(54), a}}, {}, "文 \"a"},
        {"a quote at the CJK's side", {{cjk(10), wen}, {at(quoteAt, 38), quote}, {letter(46), a}}, {}, "文\"a"},
        {"the quote's step before its ink, amid the gap",
         {{cjk(10), wen}, {at(quoteAt, 46), blank}, {letter(54), a}},
         {{38, quote}},
         "文 \"a"},
        {"a letter's room, less than a quote's",
         {{cjk(10), wen}, {at(quoteAt, 40), quote}, {letter(48), a}},
         {},
         "文\"a"},
        {"the same room beside a letter", {{cjk(10), wen}, {letter(40), a}}, {}, "文 a"},
        {"a closing quote a space before the CJK",
         {{letter(10), a}, {at(quoteAt, 24), quote}, {cjk(40), zi}},
         {},
         "a\" 字"},
        {"a dash a space after the CJK", {{cjk(10), wen}, {at(dashAt, 46), dash}, {letter(56), a}}, {}, "文 -a"},
        {"a comma before the CJK", {{cjk(10), wen}, {at(quoteAt, 36), comma}, {cjk(52), zi}}, {}, "文,字"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int width = 0;
        for (const auto &stroke : c.strokes)
            width = std::max(width, stroke.first.x + stroke.first.width);
        EXPECT_EQ(DrawnLine(width + 10, c.strokes, c.extra).read(keys), c.text);
    }
}

// A vertical bar that the model read as a 1, l or I is the bar where its stroke runs on below
// the baseline; the letters stand on it ("ls -l | head", "on|off", "| Hayward").
TEST(DecodeCtcSpaced, AStrokeBelowTheBaselineIsABar)
{
    const std::vector<std::string> keys = {"#", "a", "l", "1", "I", "|", " "};
    const Step a{0.05f, 0, 1, 0.95f}, l{0.05f, 0, 2, 0.95f}, one{0.05f, 0, 3, 0.95f}, capital{0.05f, 0, 4, 0.95f};
    struct Case {
        const char *name;
        Stroke stroke;
        Step read;
        std::string text;
    };
    const Case cases[] = {
        {"an l below the baseline", {54, 3, 6, 37}, l, "a|a"},
        {"a 1 cut off two rows under it", {54, 3, 10, 32}, one, "a|a"},
        {"an I likewise", {54, 4, 8, 36}, capital, "a|a"},
        {"an l on the baseline", {54, 3, 6, 30}, l, "ala"},
        {"a 1 on it", {54, 4, 10, 30}, one, "a1a"},
        {"a wide stroke below it is no bar", {54, 8, 6, 37}, l, "ala"},
        {"an l run into a comma's tail below it", {54, 5, 6, 30}, l, "ala"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Words of letters 4 columns from the stroke, as close as those of a word.
        const int after = c.stroke.x + c.stroke.width + 4;
        DrawnLine line(after + 50, {{{10, 40, 10, 30}, a}, {c.stroke, c.read}, {{after, 40, 10, 30}, a}});
        // The comma's tail: two columns at the stroke's right end, as far down as a bar's.
        if (c.stroke.width == 5)
            cv::rectangle(line.picture, cv::Rect(c.stroke.x + 3, 26, 2, 11), cv::Scalar::all(20), cv::FILLED);
        EXPECT_EQ(line.read(keys), c.text);
        // Without the picture the model's reading stands.
        const std::vector<float> v = spacedSteps(line.steps, keys.size());
        EXPECT_EQ(decodeCtcSpaced(v.data(), v.size(), line.steps.size(), keys.size(), keys).text,
                  "a" + keys[static_cast<size_t>(c.read.key)] + "a");
    }
}

// The model leaves no blank between two slashes set close ("https://lists", "http://"), and the
// greedy path merges its repeats into one; the ink of its steps, as wide as two slashes, writes
// both. One slash over the same steps, even a wide monospace one, stays one.
TEST(DecodeCtcSpaced, ASlashAsWideAsTwoIsTwo)
{
    const std::vector<std::string> keys = {"#", "a", "/", " "};
    const Step a{0.05f, 0, 1, 0.95f}, slash{0.05f, 0, 2, 0.95f};
    struct Case {
        const char *name;
        std::vector<int> slashes;  // the column of each one's foot, 26 rows below its top
        int slant;                 // how far its top lies right of its foot
        std::string text;
    };
    const Case cases[] = {
        {"two slashes apart", {25, 40}, 9, "a//a"},
        {"two slashes whose columns meet", {25, 37}, 11, "a//a"},
        {"one slash", {33}, 9, "a/a"},
        {"one wide slash of a monospace face", {31}, 14, "a/a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The slash read in every step over columns 28 to 47, blanks on either side.
        std::vector<std::pair<int, Step>> steps;
        for (int column = 28; column < 48; column += 4)
            steps.push_back({column, slash});
        DrawnLine line(76, {{{12, 10, 10, 30}, a}, {{56, 10, 10, 30}, a}}, steps);
        for (int x : c.slashes)
            cv::line(line.picture, cv::Point(x, 33), cv::Point(x + c.slant, 7), cv::Scalar::all(20), 2);
        EXPECT_EQ(line.read(keys), c.text);
    }
}

// An O the model read directly after a letter is "()" where its ink is two arcs apart, tall and
// running on below the baseline ("date()" read "dateO"); an O is one run of ink on the baseline,
// and after a space or a digit the model's reading stands.
TEST(DecodeCtcSpaced, AnOOfTwoArcsAfterALetterIsEmptyParentheses)
{
    const std::vector<std::string> keys = {"#", "a", "O", "0", "1", "(", ")", " "};
    const Step a{0.05f, 0, 1, 0.95f}, capitalO{0.05f, 0, 2, 0.95f}, zero{0.05f, 0, 3, 0.95f}, one{0.05f, 0, 4, 0.95f};
    struct Case {
        const char *name;
        Step before;  // the character before the O
        bool arcs;    // two arcs, or an O
        Step read;
        std::string text;
    };
    const Case cases[] = {
        {"two arcs read O", a, true, capitalO, "aaaa()"},
        {"two arcs read 0", a, true, zero, "aaaa()"},
        {"an O", a, false, capitalO, "aaaaO"},
        {"two arcs after a digit", one, true, capitalO, "aaa1O"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Four letters before, so that the arcs' ends lie outside the line's band.
        const int at = 70;
        DrawnLine line(
            at + 30,
            {{{10, 10, 10, 30}, a}, {{24, 10, 10, 30}, a}, {{38, 10, 10, 30}, a}, {{56, 10, 10, 30}, c.before}},
            {{at + 10, c.read}});
        if (c.arcs) {
            // Two arcs 4 columns wide and 4 apart, from over the capitals' height to 6 rows under
            // the baseline.
            cv::ellipse(line.picture, cv::Point(at + 7, 22), cv::Size(7, 14), 0, 120, 240, cv::Scalar::all(20), 2);
            cv::ellipse(line.picture, cv::Point(at + 4, 22), cv::Size(7, 14), 0, -60, 60, cv::Scalar::all(20), 2);
        } else {
            cv::ellipse(line.picture, cv::Point(at + 9, 20), cv::Size(8, 10), 0, 0, 360, cv::Scalar::all(20), 2);
        }
        EXPECT_EQ(line.read(keys), c.text);
    }
}

// A letter of one shape in both cases (c o s u v w x z) is the case its height shows where the
// model read the other in a word whose letters all show that case: "coDE" set in capitals is
// CODE, a capital S amid small letters is small, a 0 of the x-height among them an o. A word's
// first letter may be a capital, and a number's o stays for the look-alike rules.
TEST(DecodeCtcSpaced, ALetterOfOneShapeInBothCasesIsTheCaseItsHeightShows)
{
    const std::vector<std::string> keys = {"#", "a", "e", "n", "D", "E", "c", "o",
                                           "C", "O", "S", "s", "1", "0", "x", " "};
    struct Case {
        const char *read;
        const char *drawn;  // T: as tall as a capital, x: as tall as a small letter
        const char *text;
    };
    const Case cases[] = {
        {"DE ane coDE", "TT xxx TTTT", "DE ane CODE"},
        {"DE ane DEc", "TT xxx TTT", "DE ane DEC"},
        {"DE ane neOn", "TT xxx xxxx", "DE ane neon"},
        {"DE ane naSe", "TT xxx xxxx", "DE ane nase"},
        {"DE ane s0 DE", "TT xxx xx TT", "DE ane so DE"},
        {"DE Os ane", "TT TT xxx", "DE OS ane"},
        // As read: the word's first letter, a letter whose word shows both cases, a number's.
        {"DE ane Cane", "TT xxx xxxx", "DE ane Cane"},
        {"DE ane CoaE", "TT xxx TTxT", "DE ane CoaE"},
        {"DE ane o1D", "TT xxx TTT", "DE ane o1D"},
        {"DE ane x0", "TT xxx xT", "DE ane x0"},
        // A line whose capitals and small letters stand as tall tells nothing.
        {"DE ane coDE", "TT TTT TTTT", "DE ane coDE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.read);
        std::vector<std::pair<Stroke, Step>> strokes;
        std::vector<std::pair<int, Step>> spaces;
        int x = 10;
        for (size_t i = 0; c.read[i] != 0; ++i) {
            if (c.read[i] == ' ') {
                spaces.push_back({x + 6, Step{0.1f, 0.9f}});
                x += 16;
                continue;
            }
            const int key =
                static_cast<int>(std::find(keys.begin(), keys.end(), std::string(1, c.read[i])) - keys.begin());
            strokes.push_back({{x, 12, c.drawn[i] == 'T' ? 10 : 16, 30}, Step{0.05f, 0, key, 0.95f}});
            x += 16;
        }
        EXPECT_EQ(DrawnLine(x + 10, strokes, spaces).read(keys), c.text);
    }
}

// A typeset page joins fi and fl into one shape, which the model may read as its f alone, with
// the lost letter second to the blank after it ("briefy", "refect"). Where the f's ink stands on
// two stems the letter is written; a plain f stands on one, and a letter the model wrote beside
// the shape is not written twice.
TEST(DecodeCtcSpaced, AnFWhoseInkStandsOnTwoStemsGetsItsLigaturesLetter)
{
    const std::vector<std::string> keys = {"#", "a", "f", "i", "l", " "};
    const Step a{0.05f, 0, 1, 0.95f}, f{0.05f, 0, 2, 0.95f};
    const Step iSecond{0.85f, 0, 3, 0.15f}, lSecond{0.85f, 0, 4, 0.15f}, lFaint{0.98f, 0, 4, 0.02f};
    const Step lWritten{0.05f, 0, 4, 0.95f};
    enum Shape { Ligature, ShortSecondStem, PlainF };
    struct Case {
        const char *name;
        Shape shape;
        std::vector<std::pair<int, Step>> after;  // steps after the f's, by column
        std::string text;
    };
    const Case cases[] = {
        {"fl read f, l second", Ligature, {{42, lSecond}}, "afla"},
        {"fi read f, i second", ShortSecondStem, {{42, iSecond}}, "afia"},
        {"fl read f, nothing second", Ligature, {}, "afa"},
        {"fl read f, l only faintly second", Ligature, {{42, lFaint}}, "afa"},
        {"a plain f, l second", PlainF, {{42, lSecond}}, "afa"},
        {"fl whose l the model wrote beside it", Ligature, {{42, lSecond}, {46, lWritten}}, "afla"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An x-height letter, then the f: its stem, its crossbar and its hook, as wide over a plain
        // f as over a ligature, where it runs on into the second stem.
        DrawnLine line(72, {{{10, 16, 16, 30}, a}, {{30, 3, 8, 30}, f}, {{50, 16, 16, 30}, a}}, c.after);
        cv::rectangle(line.picture, cv::Rect(27, 16, 11, 2), cv::Scalar::all(20), cv::FILLED);
        cv::rectangle(line.picture, cv::Rect(30, 8, 15, 2), cv::Scalar::all(20), cv::FILLED);
        if (c.shape != PlainF)
            cv::rectangle(line.picture, cv::Rect(42, c.shape == Ligature ? 8 : 14, 3, c.shape == Ligature ? 22 : 16),
                          cv::Scalar::all(20), cv::FILLED);
        EXPECT_EQ(line.read(keys), c.text);
    }
}

TEST(SettleConfusables, NumbersAndHashesKeepTheirDigitsWordsStay)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // Hashes, numbers and hexadecimal constants.
        {"72d8oo0 Merge branch", "72d8000 Merge branch"},
        {"* 0622flf The four", "* 0622f1f The four"},
        {"leb18b3", "1eb18b3"},
        {"if ((flags & OxlF) == ox1F)", "if ((flags & 0x1F) == 0x1F)"},
        {"#define MAGIC OxCoFFEE01", "#define MAGIC 0xC0FFEE01"},
        {"in 2O24, l00 pages", "in 2024, 100 pages"},
        {"sha 4bebe8b912fadbOcc658755a1e385", "sha 4bebe8b912fadb0cc658755a1e385"},
        // A 0 inside a word.
        {"<BR0ADCAST,MULTICAST,UP,L0WER_UP>", "<BROADCAST,MULTICAST,UP,LOWER_UP>"},
        {"Hand0ver: drop", "HandOver: drop"},
        // A small l among capitals.
        {"the BlOS and ASCll, GlMP", "the BIOS and ASCII, GIMP"},
        {"Al Ql Allow HTMLlint CLlinux", "Al Ql Allow HTMLlint CLlinux"},
        // Words, and runs that are no plain number, stay as they are.
        {"I/O Ideal Oxford oxen cafe deadbeef", "I/O Ideal Oxford oxen cafe deadbeef"},
        {"I2C SMB2/SMB3 Win10 i18n build01 100ml l0 O1 IO", "I2C SMB2/SMB3 Win10 i18n build01 100ml l0 O1 IO"},
        {"Version 1.1.0 on 2024-01-16 10:47", "Version 1.1.0 on 2024-01-16 10:47"},
        {"load32(buf) cold42 blob01 called42", "load32(buf) cold42 blob01 called42"},
        {"B0 A0 X0", "B0 A0 X0"},
        // The bar and full-width forms in a line without CJK text.
        {"if (a 丨丨 b) ∣ c", "if (a || b) | c"},
        {"load32(buf）， size_t：x", "load32(buf), size_t:x"},
        // A middle dot before the words of a line is a list's bullet; elsewhere it stays.
        {"· The minimum disk space", "• The minimum disk space"},
        {" · Wait. If the selected", " • Wait. If the selected"},
        {"·Note a·b x · y ·", "·Note a·b x · y ·"},
        {"·", "·"},
        // Chinese text keeps its characters and its punctuation.
        {"价格：128元，数量3件", "价格：128元，数量3件"},
        {"下载地址:https 时间 10:30", "下载地址：https 时间 10:30"},
        {"中丨国（a）", "中丨国（a）"},
        // Code or a Latin phrase in a line with CJK text keeps its ASCII marks.
        {"status = {'Éléonore'： 'inactive'， '景太郎'： 'active'}",
         "status = {'Éléonore': 'inactive', '景太郎': 'active'}"},
        {"用 ls -l，再看 a， b：c", "用 ls -l，再看 a, b:c"},
        {"· 张三·李四", "· 张三·李四"},
        // Bytes that are no UTF-8 come out as they went in.
        {"\xff"
         "72d8oo0 \xe4\xb8",
         "\xff"
         "72d8000 \xe4\xb8"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        settleConfusables(text);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(codePoints(text), codePoints(c.in));
    }
}

TEST(SpaceAtPunctuation, WordsGluedAtAMarkComeApartCodeStays)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // A letter after ")" that closes a word.
        {"servers)have and workstation)server", "servers) have and workstation) server"},
        {"(size_t)load32(buf) f(x)y", "(size_t)load32(buf) f(x)y"},
        // A capital after a mark that ends a word in small letters.
        {"the disk.For now,This one;Then two:And", "the disk. For now, This one; Then two: And"},
        {"e.g. 0.Pun.Bk OK.Fine a.B", "e.g. 0.Pun.Bk OK.Fine a.B"},
        {"fmt.Println(x) http.StatusOK os.Exit(1) sys.Max_size",
         "fmt.Println(x) http.StatusOK os.Exit(1) sys.Max_size"},
        {"that.I think so.Yes", "that. I think so. Yes"},
        {"asn1_create_element(x) f(x) readRecord(const author(s) call(1) g(a) then(and",
         "asn1_create_element(x) f(x) readRecord(const author(s) call(1) g(a) then(and"},
        // Nor before "(": a call and prose read alike, and calls are the more ("strlen(name)").
        {"the server(using strlen(name) open(path, mode) image(Exif)",
         "the server(using strlen(name) open(path, mode) image(Exif)"},
        // Chinese lines, and text without a mark, stay as they are.
        {"服务器(using 文件.For", "服务器(using 文件.For"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        std::vector<float> scores(codePoints(text), 0.9f);
        if (!scores.empty())
            scores[0] = 0.5f;
        spaceAtPunctuation(text, scores);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(scores.size(), codePoints(text));
    }
    // The space takes the lower score of its neighbours; scores out of step leave the line alone.
    std::string text = "disk.For";
    std::vector<float> scores = {0.9f, 0.9f, 0.9f, 0.9f, 0.3f, 0.8f, 0.9f, 0.9f};
    spaceAtPunctuation(text, scores);
    EXPECT_EQ(text, "disk. For");
    EXPECT_EQ(scores, (std::vector<float>{0.9f, 0.9f, 0.9f, 0.9f, 0.3f, 0.3f, 0.8f, 0.9f, 0.9f}));
    text = "disk.For";
    scores = {0.9f, 0.9f};
    spaceAtPunctuation(text, scores);
    EXPECT_EQ(text, "disk.For");
}

TEST(SplitKeys, LinesSeparatedByLineFeeds)
{
    EXPECT_EQ(splitKeys("#\na\n \n", 6), (std::vector<std::string>{"#", "a", " "}));
    EXPECT_EQ(splitKeys("#\na", 3), (std::vector<std::string>{"#", "a"}));
    EXPECT_EQ(splitKeys("a\n\nb\n", 5), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(splitKeys("", 0).empty());
    EXPECT_TRUE(splitKeys(nullptr, 10).empty());
}

TEST(ResolveOptions, DefaultsAndLimits)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // sizeAsked: the caller chose maxSideLength, so its one run is kept at any scale
    // (legibleScale 0) instead of giving way to tiles as the default's may.
    struct Case {
        const char *name;
        OcrOptions in;
        DetectParams out;
        bool sizeAsked;
    };
    const Case cases[] = {
        {"all zero", {0, 0, 0.0f, 0.0f, 0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"negative zero floats", {0, 0, -0.0f, -0.0f, -0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"values kept", {10, 640, 0.5f, 0.2f, 1.5f, 1, 1}, {10, 640, 0.5f, 0.2f, 1.5f}, true},
        {"the default size asked for", {0, 1024, 0.0f, 0.0f, 0.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, true},
        {"negative padding", {-10, -1, 0.5f, 0.2f, 1.5f, 0, 0}, {0, -1, 0.5f, 0.2f, 1.5f}, true},
        {"huge padding", {5000, 2048, 0.7f, 0.4f, 3.0f, 0, 0}, {1000, 2048, 0.7f, 0.4f, 3.0f}, true},
        {"non-finite floats", {0, 0, nan, inf, -inf, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
        {"negative floats", {0, 0, -0.5f, -0.1f, -2.0f, 0, 0}, {50, 1024, 0.6f, 0.3f, 2.0f}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DetectParams p = resolveOptions(&c.in);
        EXPECT_EQ(p.padding, c.out.padding);
        EXPECT_EQ(p.maxSideLength, c.out.maxSideLength);
        EXPECT_FLOAT_EQ(p.boxScoreThreshold, c.out.boxScoreThreshold);
        EXPECT_FLOAT_EQ(p.boxThreshold, c.out.boxThreshold);
        EXPECT_FLOAT_EQ(p.unclipRatio, c.out.unclipRatio);
        EXPECT_FLOAT_EQ(p.legibleScale, c.sizeAsked ? 0.0f : DetectParams::kLegibleScale);
    }
    const DetectParams none = resolveOptions(nullptr);
    EXPECT_EQ(none.padding, 50);
    EXPECT_FLOAT_EQ(none.unclipRatio, 2.0f);
    EXPECT_FLOAT_EQ(none.legibleScale, DetectParams::kLegibleScale);
    static_assert(sizeof(OcrOptions) == 28, "seven 4-byte fields, no padding");
}

TEST(AngleNet, DecisionNeedsAStrictlyGreaterTurnedScore)
{
    const AngleResult equal = AngleNet::decide(0.5f, 0.5f);
    EXPECT_EQ(equal.index, 0);
    EXPECT_FLOAT_EQ(equal.score, 0.5f);
    const AngleResult turned = AngleNet::decide(0.2f, 0.8f);
    EXPECT_EQ(turned.index, 1);
    EXPECT_FLOAT_EQ(turned.score, 0.8f);
    EXPECT_FLOAT_EQ(turned.scores[0], 0.2f);
    const AngleResult upright = AngleNet::decide(0.9f, 0.1f);
    EXPECT_EQ(upright.index, 0);
    EXPECT_FLOAT_EQ(upright.score, 0.9f);
}

TEST(AngleNet, InputKeepsTheAspectRatioAndPadsWithZeros)
{
    const size_t plane = 48 * 192;
    struct Case {
        cv::Size size;
        int width;  // columns filled with image data
    };
    const Case cases[] = {{{100, 50}, 96}, {{1000, 10}, 192}, {{10, 100}, 5}, {{192, 48}, 192}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const cv::Mat white(c.size, CV_8UC3, cv::Scalar(255, 255, 255));
        const std::vector<float> v = AngleNet::prepareInput(white);
        ASSERT_EQ(v.size(), 3 * plane);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_FLOAT_EQ(v[ch * plane + 0], 1.0f);
            EXPECT_FLOAT_EQ(v[ch * plane + 47 * 192 + c.width - 1], 1.0f);
            if (c.width < 192) {
                EXPECT_FLOAT_EQ(v[ch * plane + 47 * 192 + c.width], 0.0f);
            }
        }
    }
    // Blue, green, red stay in stored order.
    const cv::Mat blue(48, 48, CV_8UC3, cv::Scalar(255, 0, 0));
    const std::vector<float> v = AngleNet::prepareInput(blue);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[plane], -1.0f);
    EXPECT_FLOAT_EQ(v[2 * plane], -1.0f);
}

TEST(MeanCharScore, EmptyLineScoresZero)
{
    TextLine line;
    EXPECT_EQ(meanCharScore(line), 0.0f);
    line.charScores = {0.5f, 1.0f};
    EXPECT_FLOAT_EQ(meanCharScore(line), 0.75f);
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/karvo-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

using ReadRegularFile = TempDir;

TEST_F(ReadRegularFile, RegularFilesOnly)
{
    const std::string file = dir_ + "/数据 1.bin";
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite("abc", 1, 3, f);
    std::fclose(f);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readRegularFile(file, bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 'b', 'c'}));

    const std::string empty = dir_ + "/empty";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    EXPECT_TRUE(readRegularFile(empty, bytes));
    EXPECT_TRUE(bytes.empty());

    // A FIFO without a writer would block a plain open(); a folder is no image either.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readRegularFile(fifo, bytes));
    EXPECT_FALSE(readRegularFile(dir_, bytes));
    EXPECT_FALSE(readRegularFile(dir_ + "/missing", bytes));
}

}  // namespace
