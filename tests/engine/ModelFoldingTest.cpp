// Folding the recognition and detection models' activations (a step of the build): each folded
// model gives what the model itself gives, the library carries the committed models folded,
// and bytes that are not a whole model never crash the folding.
#include "EngineTestImages.h"
#include "engine/CrnnNet.h"
#include "engine/EmbeddedModels.h"
#include "engine/ModelFolding.h"
#include "engine/ModelLoading.h"
#include "engine/PlanarInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::string bytesOf(const EmbeddedBlob &blob)
{
    return std::string(static_cast<const char *>(blob.data), blob.size);
}

// A model as it is committed, unfolded.
std::string committedModel(const char *name)
{
    const std::vector<unsigned char> bytes =
        engine_test::readFile(std::string(KARVO_SOURCE_DIR) + "/resources/models/" + name + ".onnx");
    return std::string(bytes.begin(), bytes.end());
}

// The fixture's four lines, each cut out as a band 48 pixels high around its middle.
std::vector<cv::Mat> fixtureLineImages()
{
    const cv::Mat page = cv::imread(engine_test::fixturePath(), cv::IMREAD_COLOR);
    std::vector<cv::Mat> lines;
    for (int middle : {78, 150, 220, 290})
        lines.push_back(page(cv::Rect(40, middle - 24, page.cols - 40, 48)).clone());
    return lines;
}

// What the session's model reads in the line, made into its input and decoded as the
// recognition net does.
TextLine readLine(const ModelSession &session, const cv::Mat &line, const std::vector<std::string> &keys)
{
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float norm[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
    const PlanarBuffer input = toPlanarNormalized(line, mean, norm);
    const ModelOutput out = session.run(input, {1, 3, line.rows, line.cols});
    return decodeCtc(out.data(), out.size(), static_cast<uint64_t>(out.shape[1]), static_cast<uint64_t>(out.shape[2]),
                     keys);
}

TEST(ModelFolding, TheFoldedRecognitionModelReadsAsTheModelItself)
{
    const std::string rec = committedModel("rec");
    const EmbeddedBlob keys = embeddedKeys();
    FoldCounts counts;
    const std::string folded = foldModelActivations(rec.data(), rec.size(), &counts);
    // Every kind of step is there to fold in this model; none left would mean the
    // recognition runs unfolded without anyone noticing.
    EXPECT_GT(counts.hardSwish, 0);
    EXPECT_GT(counts.affineAfterConv, 0);
    EXPECT_GT(counts.affineBeforeConv, 0);
    EXPECT_GT(counts.affineAsConv, 0);
    ASSERT_FALSE(folded.empty());

    // The runtime takes the folded model (were it to refuse it, the engine would quietly run
    // the model unfolded), and reads each line as the model itself does.
    ModelSession foldedSession("folded"), plain("plain");
    foldedSession.setThreadCount(1);
    plain.setThreadCount(1);
    ASSERT_NO_THROW(foldedSession.loadFromMemory(folded.data(), folded.size()));
    plain.loadFromMemory(rec.data(), rec.size());
    const std::vector<std::string> keyList = splitKeys(static_cast<const char *>(keys.data), keys.size);

    const std::vector<cv::Mat> lines = fixtureLineImages();
    const std::vector<std::string> expected = engine_test::fixtureLines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine a = readLine(foldedSession, lines[i], keyList);
        const TextLine b = readLine(plain, lines[i], keyList);
        // The bands are cut roughly: most of the line is read, not necessarily all of it.
        EXPECT_GE(a.text.size(), expected[i].size() * 3 / 4) << a.text;
        EXPECT_EQ(a.text, b.text);
        ASSERT_EQ(a.charScores.size(), b.charScores.size());
        for (size_t k = 0; k < a.charScores.size(); ++k)
            EXPECT_NEAR(a.charScores[k], b.charScores[k], 2e-3) << "line " << i << ", character " << k;
    }
}

// Each step's class scores as the model gives them, folded and not: the same up to float
// rounding, and the same best class in every step.
TEST(ModelFolding, TheFoldedRecognitionModelGivesTheModelsOwnScores)
{
    const std::string rec = committedModel("rec");
    const std::string folded = foldModelActivations(rec.data(), rec.size());
    ASSERT_FALSE(folded.empty());
    ModelSession foldedSession("folded"), plain("plain");
    foldedSession.setThreadCount(1);
    plain.setThreadCount(1);
    foldedSession.loadFromMemory(folded.data(), folded.size());
    plain.loadFromMemory(rec.data(), rec.size());
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float norm[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
    for (const cv::Mat &line : fixtureLineImages()) {
        const PlanarBuffer input = toPlanarNormalized(line, mean, norm);
        const ModelOutput a = foldedSession.run(input, {1, 3, line.rows, line.cols});
        const ModelOutput b = plain.run(input, {1, 3, line.rows, line.cols});
        ASSERT_EQ(a.shape, b.shape);
        ASSERT_EQ(a.shape.size(), 3u);
        const auto steps = static_cast<size_t>(a.shape[1]), classes = static_cast<size_t>(a.shape[2]);
        float largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::fabs(a.data()[i] - b.data()[i]));
        EXPECT_LT(largest, 1e-4f);
        for (size_t t = 0; t < steps; ++t) {
            const float *x = a.data() + t * classes, *y = b.data() + t * classes;
            EXPECT_EQ(std::max_element(x, x + classes) - x, std::max_element(y, y + classes) - y) << "step " << t;
        }
    }
}

TEST(ModelFolding, TheFoldedDetectionModelGivesTheModelsOwnMap)
{
    const std::string det = committedModel("det");
    FoldCounts counts;
    const std::string folded = foldModelActivations(det.data(), det.size(), &counts);
    EXPECT_GT(counts.total(), 0);
    EXPECT_GT(counts.affineAsConv, 0);
    ASSERT_FALSE(folded.empty());
    ModelSession foldedSession("folded"), plain("plain");
    foldedSession.setThreadCount(1);
    plain.setThreadCount(1);
    ASSERT_NO_THROW(foldedSession.loadFromMemory(folded.data(), folded.size()));
    plain.loadFromMemory(det.data(), det.size());

    // The fixture at the detector's grid of 32, as the net makes its input.
    const cv::Mat page = cv::imread(engine_test::fixturePath(), cv::IMREAD_COLOR);
    cv::Mat input;
    cv::resize(page, input, cv::Size(page.cols / 32 * 32, page.rows / 32 * 32));
    const float mean[3] = {123.675f, 116.28f, 103.53f};
    const float norm[3] = {1.0f / 58.395f, 1.0f / 57.12f, 1.0f / 57.375f};
    const PlanarBuffer planes = toPlanarNormalized(input, mean, norm);
    const std::vector<int64_t> shape = {1, 3, input.rows, input.cols};
    const ModelOutput a = foldedSession.run(planes, shape);
    const ModelOutput b = plain.run(planes, shape);
    ASSERT_EQ(a.shape, b.shape);
    ASSERT_EQ(a.size(), b.size());
    float largest = 0, text = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::fabs(a.data()[i] - b.data()[i]));
        text += b.data()[i] > 0.3f ? 1.0f : 0.0f;
    }
    EXPECT_GT(text, 1000.0f) << "the map finds the fixture's lines";
    EXPECT_LT(largest, 1e-3f);
}

TEST(ModelFolding, TheLibraryCarriesTheCommittedModelsFolded)
{
    // What the build step wrote, as the engine reads it: a stale or skipped step would leave
    // the engine slower, or reading other weights, without failing anything else.
    const struct {
        const char *name;
        EmbeddedModel embedded;
        bool folded;
        bool depthwiseAffine;
    } models[] = {{"det", embeddedDetModel(), true, false},
                  {"cls", embeddedClsModel(), false, false},
                  {"rec", embeddedRecModel(), true, true}};
    for (const auto &m : models) {
        const std::string committed = committedModel(m.name);
        const std::string expected =
            m.folded ? foldModelActivations(committed.data(), committed.size(), nullptr, m.depthwiseAffine) : committed;
        ASSERT_FALSE(expected.empty()) << m.name;
        EXPECT_TRUE(bytesOf(m.embedded.portable) == expected) << m.name;
    }
}

TEST(ModelFolding, BytesThatAreNotAWholeModelNeverCrashTheFolding)
{
    const std::string model = committedModel("cls");
    ASSERT_FALSE(foldModelActivations(model.data(), model.size()).empty());
    const char junk[] = "this is not an ONNX model";
    EXPECT_TRUE(foldModelActivations(junk, sizeof junk).empty());
    EXPECT_TRUE(foldModelActivations(nullptr, 0).empty());

    // Cut anywhere: at the start, at spread points, and near the end where the graph's
    // message ends and the model's last fields follow.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < 64; ++n)
        cuts.push_back(n);
    for (size_t n = 64; n < model.size(); n += model.size() / 300)
        cuts.push_back(n);
    for (size_t back = 1; back < 256; ++back)
        cuts.push_back(model.size() - back);
    for (size_t n : cuts)
        foldModelActivations(model.data(), n);

    // Bytes changed at random. Most of the model is weights, where a change is harmless to
    // the reading: half the changes go to bytes that look like the tag of a message, a name
    // or a list, and to the length after it.
    std::vector<size_t> tags;
    for (size_t i = 0; i + 1 < model.size(); ++i)
        if (model[i] == 0x0a || model[i] == 0x12 || model[i] == 0x22 || model[i] == 0x2a || model[i] == 0x3a)
            tags.push_back(i);
    std::mt19937 random(33);
    std::uniform_int_distribution<size_t> anywhere(0, model.size() - 1), tag(0, tags.size() - 1);
    for (int round = 0; round < 300; ++round) {
        std::string changed = model;
        for (int k = 0; k < 4; ++k) {
            changed[anywhere(random)] = static_cast<char>(random() & 0xff);
            changed[tags[tag(random)] + (random() & 1)] = static_cast<char>(random() & 0xff);
        }
        foldModelActivations(changed.data(), changed.size());
    }
}

}  // namespace
