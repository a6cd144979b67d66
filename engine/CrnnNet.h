#pragma once
#include "EmbeddedModels.h"
#include "EngineTypes.h"
#include "Lookalikes.h"
#include "ModelSession.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

class LineInk;

// Reads the text of line images with the recognition model and its character list.
class CrnnNet {
public:
    CrnnNet();
    void setThreadCount(int n) { session_.setThreadCount(n); }
    // An ONNX model and a list in memory. The embedded list carries its own blank placeholder
    // and trailing space entry.
    void loadFromMemory(const void *model, size_t modelSize, const char *keys, size_t keysSize);
    // The model and list the library carries; the load's lines go to *log when given
    // (ModelLoading.h).
    void loadEmbedded(const EmbeddedModel &model, const EmbeddedBlob &keys, std::string *log = nullptr);
    // A list file holds neither: "#" is put in front and " " behind its lines.
    void loadFromFiles(const std::string &modelPath, const std::string &keysPath);
    const ModelSession &session() const { return session_; }
    ModelSession &session() { return session_; }
    const std::vector<std::string> &keys() const { return keys_; }

    std::vector<TextLine> recognizeLines(const std::vector<cv::Mat> &images) const;
    // An empty image reads as an empty text.
    TextLine getTextLine(const cv::Mat &image) const;

private:
    // Takes a list in memory, then checks it against the loaded model.
    void takeKeys(const char *keys, size_t size, std::string *log);
    // Refuses a list that would give empty or shifted texts.
    void checkKeys(std::string *log = nullptr) const;

    ModelSession session_;
    const float meanValues_[3] = {127.5f, 127.5f, 127.5f};
    const float normValues_[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
    const int dstHeight_ = 48;
    // Sigma, in pixels of the model's input, of the blur that takes a scan's noise out of it.
    static constexpr double kInputSmoothing = 1.0;
    // How much wider than its height says a line is given to the model. At its own proportions
    // a word gap of a soft scan spans a step or two of the model's output, which the letters
    // around it share, and the space is lost; a tenth wider gives it a step of its own, at a
    // tenth more of the model's time per line (measures: bench/english/NOTES.md).
    static constexpr float kInputStretch = 1.1f;
    // Columns of background put after a line's end at the model's height (a sixth of it): at the
    // picture's edge the model loses a final stop (bench/english/NOTES.md).
    static constexpr int kEndRoom = 8;
    std::vector<std::string> keys_;
    LookalikeClasses lookalikes_;
};

// Greedy CTC decoding of T steps x K class scores; class 0 is the blank, classes without an
// entry in keys are dropped.
TextLine decodeCtc(const std::vector<float> &values, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys);
// The same over count values in place.
TextLine decodeCtc(const float *values, size_t count, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys);
// The chances below which decodeCtcSpaced leaves a gap between two letters as greedy decoding
// does: of a space, and of a character.
constexpr float kRecoveredSpaceChance = 0.05f;
constexpr float kRecoveredCharacterChance = 0.2f;
// The score a space needs in the step of a letter, or the step before it, to go in between
// that letter and the one before it when no blank step separates them.
constexpr float kAdjacentSpaceChance = 0.1f;
// The chance, second to the blank after it, of the letter that an f read alone for its ligature
// lost (fi, fl, ff, ffi, ffl): a ligature's letter that the model drops scores 0.07-0.5 there
// on sharp and scanned pages of Times-like faces, where no plain f's run shows the stems.
constexpr float kLigatureLetterChance = 0.05f;
// Greedy decoding that also writes what it drops between characters of a spaced script (Latin
// and the like, not CJK). Where a line is blurred, noisy or set tight, the model gives the gap
// between two words to the blank and the space only a part of its score, and a thin letter (i,
// l, a comma) likewise: the space or the letter never wins a step, and greedy decoding glues
// the words together or drops the letter. The chance that the model wrote a class in the blank
// steps between two entries is 1 - the product of (1 - its score) over them; a space goes in
// where that chance is kRecoveredSpaceChance or more, and the likeliest class second to the
// blank where it is kRecoveredCharacterChance or more, each scored with its chance. Between
// two entries in neighbouring steps, a space goes in where its score in either step is
// kAdjacentSpaceChance or more. Given the line's picture as the model saw it, a space also goes
// in where nothing else did and the picture shows a gap as wide as a word space between the two
// characters' ink (WordGaps.h), unless one of them is a thin mark (. , : ; ! ' " | `), which a
// monospace face sets amid a whole cell; it is scored as the weaker of the two.
// A space stands only between two characters of a spaced script (the model's own also between a
// Latin and a CJK word, and one the picture shows as kCjkEdgeGapShare of its band between a CJK
// character and a Latin letter or digit, kCjkMarkGapShare between one and an ASCII quote or dash,
// measured where their ink ends, WordGaps.h), never between two CJK characters, never
// beside a full-width mark, never at the line's start or end. Given the
// picture, it also needs the room of a word gap against the letter spacing of its own run
// (kRunSpacing, WordGaps.h): a word of code in a monospace face amid prose stays whole. Given the
// picture, a 1, l or I whose thin stroke runs on below the baseline is written as the vertical
// bar it is (kBarDescent, WordGaps.h), and a c o s u v w x z the case its height shows where
// the rest of its word shows that case (kCaseHeightShare, WordGaps.h), and an f whose ink stands
// on more stems than the f's written gets the i, l or f its ligature lost where the model gave
// that letter second place (kLigatureLetterChance).
TextLine decodeCtcSpaced(const float *values, size_t count, uint64_t steps, uint64_t classes,
                         const std::vector<std::string> &keys, const LineInk *ink = nullptr);
// Lines of a character list separated by LF; a final LF gives no empty entry.
std::vector<std::string> splitKeys(const char *data, size_t size);
