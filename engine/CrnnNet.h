#pragma once
#include "EngineTypes.h"
#include "ModelSession.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Reads the text of line images with the recognition model and its character list.
class CrnnNet {
public:
    CrnnNet();
    void setThreadCount(int n) { session_.setThreadCount(n); }
    // The embedded list carries its own blank placeholder and trailing space entry.
    void loadFromMemory(const void *model, size_t modelSize, const char *keys, size_t keysSize);
    // A list file holds neither: "#" is put in front and " " behind its lines.
    void loadFromFiles(const std::string &modelPath, const std::string &keysPath);
    const ModelSession &session() const { return session_; }
    ModelSession &session() { return session_; }
    const std::vector<std::string> &keys() const { return keys_; }

    std::vector<TextLine> recognizeLines(const std::vector<cv::Mat> &images) const;
    // An empty image reads as an empty text.
    TextLine getTextLine(const cv::Mat &image) const;

private:
    // Refuses a list that would give empty or shifted texts.
    void checkKeys() const;

    ModelSession session_;
    const float meanValues_[3] = {127.5f, 127.5f, 127.5f};
    const float normValues_[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
    const int dstHeight_ = 48;
    std::vector<std::string> keys_;
};

// Greedy CTC decoding of T steps x K class scores; class 0 is the blank, classes without an
// entry in keys are dropped.
TextLine decodeCtc(const std::vector<float> &values, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys);
// The same over count values in place.
TextLine decodeCtc(const float *values, size_t count, uint64_t steps, uint64_t classes,
                   const std::vector<std::string> &keys);
// The chance of a space below which a gap between two letters stays closed; see
// decodeCtcSpaced.
constexpr float kRecoveredSpaceChance = 0.05f;
// Greedy decoding that also writes the spaces it drops between words of a spaced script
// (Latin and the like, not CJK). Where a line is blurred, noisy or set tight, the model gives
// the gap between two words to the blank and the space only a part of its score: the space
// never wins a step, and greedy decoding glues the words together. Here a space goes between
// two such characters when the chance that the model wrote one in the blank steps between
// them is kRecoveredSpaceChance or more; its score is that chance. Never between two CJK
// characters, nor beside a space or a CJK character.
TextLine decodeCtcSpaced(const float *values, size_t count, uint64_t steps, uint64_t classes,
                         const std::vector<std::string> &keys);
// Lines of a character list separated by LF; a final LF gives no empty entry.
std::vector<std::string> splitKeys(const char *data, size_t size);
