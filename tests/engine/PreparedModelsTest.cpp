// The models as the build step prepares them for the machine at hand: they fit the machine the
// tests run on, each computes bit for bit what its portable form computes (so every result of
// the program stays as it was), and a prepared form the runtime refuses leaves the portable one.
#include "EngineTestImages.h"
#include "engine/AngleNet.h"
#include "engine/EmbeddedModels.h"
#include "engine/ModelLoading.h"
#include "engine/OcrEngine.h"
#include "engine/PlanarInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
    const char *name;
    EmbeddedModel model;
    int threads;  // as the engine runs it
    std::vector<int64_t> shape;
    PlanarBuffer input;
};

// Inputs made as the nets make them, from the fixture's lines: the detector's whole page at its
// grid of 32, a line at the recogniser's height of 48, a line at the classifier's fixed size.
std::vector<Case> cases()
{
    const cv::Mat page = cv::imread(engine_test::fixturePath(), cv::IMREAD_COLOR);
    std::vector<Case> all;

    cv::Mat det;
    cv::resize(page, det, cv::Size(page.cols / 32 * 32, page.rows / 32 * 32));
    const float detMean[3] = {123.675f, 116.28f, 103.53f};
    const float detNorm[3] = {1.0f / 58.395f, 1.0f / 57.12f, 1.0f / 57.375f};
    all.push_back(
        {"det", embeddedDetModel(), 4, {1, 3, det.rows, det.cols}, toPlanarNormalized(det, detMean, detNorm)});

    const cv::Mat line = page(cv::Rect(40, 150 - 24, page.cols - 40, 48)).clone();
    const std::vector<float> cls = AngleNet::prepareInput(line);
    all.push_back({"cls",
                   embeddedClsModel(),
                   1,
                   {1, 3, AngleNet::kInputHeight, AngleNet::kInputWidth},
                   PlanarBuffer(cls.begin(), cls.end())});

    const float recMean[3] = {127.5f, 127.5f, 127.5f};
    const float recNorm[3] = {1.0f / 127.5f, 1.0f / 127.5f, 1.0f / 127.5f};
    all.push_back(
        {"rec", embeddedRecModel(), 1, {1, 3, line.rows, line.cols}, toPlanarNormalized(line, recMean, recNorm)});
    return all;
}

std::vector<float> outputOf(const ModelSession &session, const Case &c)
{
    const ModelOutput out = session.run(c.input, c.shape);
    return std::vector<float>(out.data(), out.data() + out.size());
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PreparedModels, FitTheMachineTheyWereBuiltOn)
{
    // Were they not to fit where they were made, every engine would start from the portable
    // forms, slower, and nothing else would tell.
    EXPECT_TRUE(preparedModelsFit());
    for (const Case &c : cases())
        EXPECT_GT(c.model.prepared.size, 0u) << c.name;
}

TEST(PreparedModels, EachComputesBitForBitWhatItsPortableFormComputes)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.model.prepared.size, 0u);
        ModelSession prepared("prepared"), portable("portable");
        prepared.setThreadCount(c.threads);
        portable.setThreadCount(c.threads);
        prepared.loadFromMemory(c.model.prepared.data, c.model.prepared.size, ModelForm::Prepared);
        portable.loadFromMemory(c.model.portable.data, c.model.portable.size, ModelForm::Onnx);
        const std::vector<float> a = outputOf(prepared, c);
        const std::vector<float> b = outputOf(portable, c);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(sameBits(a, b));
        // A second run reads the weights in place again: they were not moved or changed.
        EXPECT_TRUE(sameBits(outputOf(prepared, c), b));
    }
}

TEST(PreparedModels, APreparedFormTheRuntimeRefusesLeavesThePortableOne)
{
    const Case c = cases()[1];
    ModelSession reference("reference");
    reference.setThreadCount(1);
    reference.loadFromMemory(c.model.portable.data, c.model.portable.size);
    const std::vector<float> expected = outputOf(reference, c);

    const std::string garbage(4096, '\x5a');
    const struct {
        const char *what;
        EmbeddedBlob prepared;
        bool refused;
    } variants[] = {
        {"no prepared form", {nullptr, 0}, false},
        {"cut short", {c.model.prepared.data, c.model.prepared.size / 2}, true},
        {"not a model", {garbage.data(), garbage.size()}, true},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.what);
        ModelSession session("cls");
        session.setThreadCount(1);
        std::string log;
        ASSERT_NO_THROW(loadEmbeddedModel(session, "AngleNet", "cls", {c.model.portable, v.prepared}, &log));
        EXPECT_EQ(log.find("AngleNet: the cls model prepared at build time was not taken") != std::string::npos,
                  v.refused)
            << log;
        EXPECT_NE(log.find("AngleNet: Session created successfully"), std::string::npos) << log;
        EXPECT_TRUE(sameBits(outputOf(session, c), expected));
    }

    // Both forms broken: the runtime's refusal of the portable one, and no session.
    ModelSession session("cls");
    std::string log;
    EXPECT_THROW(loadEmbeddedModel(session, "AngleNet", "cls",
                                   {{garbage.data(), garbage.size()}, {garbage.data(), garbage.size()}}, &log),
                 OrtError);
    EXPECT_FALSE(session.loaded());
    EXPECT_NE(log.find("AngleNet: ONNX Runtime error: "), std::string::npos) << log;
}

TEST(PreparedModels, TheEngineReportsItsLoadsInTheNetsOrder)
{
    // The three are loaded side by side; their lines still come one net after the other.
    std::string log;
    OcrEngine *engine = OcrEngine::createEmbedded(1, &log);
    ASSERT_NE(engine, nullptr) << log;
    delete engine;
    const char *expected[] = {"DbNet: Loading embedded model",
                              "DbNet: Session created successfully",
                              "DbNet: Model initialized successfully",
                              "AngleNet: Loading embedded model",
                              "AngleNet: Session created successfully",
                              "AngleNet: Model initialized successfully",
                              "CrnnNet: Loading embedded model",
                              "CrnnNet: Session created successfully",
                              "CrnnNet: Loading keys",
                              "CrnnNet: total keys size(6625)"};
    size_t at = 0;
    for (const char *line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" in its place in:\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("not taken"), std::string::npos) << log;
}

}  // namespace
