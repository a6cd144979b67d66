// The search of a model step for its best class finds what comparing one class after another
// finds: the first of equal maxima, whatever lane or tail of the vector search it falls in.
#include "engine/ClassSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

size_t oneByOne(const std::vector<float> &v)
{
    size_t best = 0;
    for (size_t k = 1; k < v.size(); ++k)
        if (v[k] > v[best])
            best = k;
    return best;
}

TEST(ClassSearch, FindsTheFirstLargestAsASearchClassByClassDoes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *name;
        std::vector<float> values;
        size_t expected;
    } cases[] = {
        {"one value", {0.5f}, 0},
        {"largest first", {0.9f, 0.1f, 0.2f}, 0},
        {"largest in the tail after the lanes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3f}, 9},
        {"equal maxima in two lanes", {0, 0.7f, 0, 0, 0, 0, 0, 0, 0, 0.7f, 0}, 1},
        {"equal maxima in the lanes and the tail", {0, 0, 0, 0.4f, 0, 0, 0, 0, 0.4f}, 3},
        {"all equal", std::vector<float>(17, 0.25f), 0},
        {"negative scores", {-3, -2, -1, -1.5f, -4, -1, -8, -9, -1}, 2},
        {"a NaN is never the largest", {0.1f, nan, 0.3f, nan, 0.2f, 0, 0, 0, nan}, 2},
        {"a NaN first wins as it does one by one", {nan, 0.5f, 0.9f}, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(firstMaximum(c.values.data(), c.values.size()), c.expected) << c.name;
        EXPECT_EQ(oneByOne(c.values), c.expected) << c.name << " (the reference)";
    }
    EXPECT_EQ(firstMaximum(nullptr, 0), 0u);
}

TEST(ClassSearch, AgreesWithASearchClassByClassOnStepsOfEverySize)
{
    // Scores in few distinct levels, so that many steps hold equal maxima.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 12);
    for (size_t count = 1; count <= 70; ++count) {
        for (int round = 0; round < 40; ++round) {
            std::vector<float> v(count);
            for (float &x : v)
                x = static_cast<float>(level(random)) / 12.0f;
            ASSERT_EQ(firstMaximum(v.data(), v.size()), oneByOne(v)) << count << " values";
        }
    }
    // A step of the recognition model's size.
    std::uniform_real_distribution<float> score(0.0f, 1e-3f);
    std::vector<float> step(6625);
    for (float &x : step)
        x = score(random);
    step[5000] = 0.9f;
    EXPECT_EQ(firstMaximum(step.data(), step.size()), 5000u);
}

}  // namespace
