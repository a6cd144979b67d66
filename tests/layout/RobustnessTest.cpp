/*
 * Fuzzes applyLayout with 150 seeded random block lists under every layout key, and with one list
 * whose blocks all share a spot. It checks that no text is lost or duplicated and that the ends
 * stay within the allowed set. The random boxes are a mix of ordinary, page-tilted, zero-size,
 * duplicated, freely rotated, malformed, extreme and inverted ones, and the texts carry fragments
 * that include malformed UTF-8. Each non-empty text holds a unique tag, so its pieces can still be
 * counted after layout. QuietStderr sends standard error to /dev/null for its scope and, under
 * AddressSanitizer, points sanitizer reports at the saved descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <map>
#include <random>

#include "LayoutTestUtil.h"
#include "layout/Layout.h"

#if defined(__SANITIZE_ADDRESS__)
// Defined only when the compiler reports AddressSanitizer, so the hook below is declared and
// called only in such builds.
#define KARVO_SANITIZED 1
// A sanitizer runtime hook that takes the file descriptor as a pointer-sized value.
extern "C" void __sanitizer_set_report_fd(void *fd);
#endif

namespace {

// The layout traces every step; thousands of random lists would flood the test log. A
// sanitizer report must still reach the real standard error.
class QuietStderr {
public:
    QuietStderr()
    {
        // Flushing first sends anything already buffered to the real standard error before
        // descriptor 2 is swapped.
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        // If /dev/null cannot be opened, standard error is left as it is and only the saved copy
        // is kept.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
#ifdef KARVO_SANITIZED
        // Descriptor 2 now leads to /dev/null, so reports go to the saved duplicate of the real
        // stream.
        if (saved_ >= 0)
            __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(saved_)));
#endif
    }
    ~QuietStderr()
    {
        // Traces buffered during the test are flushed into /dev/null before the real stream comes
        // back.
        std::fflush(stderr);
        if (saved_ >= 0) {
#ifdef KARVO_SANITIZED
            // Reports are pointed back at descriptor 2 before it is restored to the real stream.
            __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(STDERR_FILENO)));
#endif
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }

private:
    // Stays -1 when dup failed, in which case the destructor restores nothing.
    int saved_ = -1;
};

// Every text carries a unique tag "<n>" so that its pieces can be found again after
// single_code has merged lines and added spaces.
std::string tag(int n)
{
    return "<" + std::to_string(n) + ">";
}

std::string randomDecoration(std::mt19937 &rng)
{
    // Fragments for the UTF-8 readers: ASCII, punctuation, multibyte characters, a space, and
    // malformed sequences such as a lone continuation byte, an invalid lead byte, a sequence cut
    // short and a trailing lead byte.
    static const char *const pieces[] = {
        "",  "a",   "word", "-", ",", "\xE6\xB1\x89", "\xE3\x80\x82", "\x80", "\xFF", "\xE4\xB8", "\xF0\x9F\x98\x80",
        " ", "\xC3"};
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof pieces[0] - 1);
    return pieces[pick(rng)];
}

// textCount returns the number of blocks given non-empty text, which is how many blocks most keys
// must keep.
std::vector<OcrBlock> randomBlocks(std::mt19937 &rng, int &textCount)
{
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> coord(-200, 1200);
    std::uniform_int_distribution<int> size(0, 120);
    std::uniform_real_distribution<double> turn(-3.2, 3.2);
    // Some pages are tilted as a whole, so that the median angle turns the frame.
    const double pageTilt = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? turn(rng) / 6 : 0.0;

    std::vector<OcrBlock> blocks;
    const int n = count(rng);
    textCount = 0;
    for (int i = 0; i < n; ++i) {
        OcrBlock b;
        const int k = kind(rng);
        // A second, separate draw: 3 in 20 blocks get empty text whatever their box kind.
        const bool empty = kind(rng) < 3;
        b.text = empty ? std::string() : randomDecoration(rng) + tag(i) + randomDecoration(rng);
        if (!empty)
            ++textCount;
        b.score = 0.7f;
        const int x = coord(rng), y = coord(rng);
        if (k < 8) {  // ordinary upright or page-tilted box
            const int w = size(rng) + 1, h = size(rng) / 4 + 1;
            const double c = std::cos(pageTilt), s = std::sin(pageTilt);
            const double px[4] = {0, double(w), double(w), 0}, py[4] = {0, 0, double(h), double(h)};
            for (int j = 0; j < 4; ++j) {
                b.box.push_back(x + static_cast<int>(px[j] * c - py[j] * s));
                b.box.push_back(y + static_cast<int>(px[j] * s + py[j] * c));
            }
        } else if (k < 10) {  // zero-size or zero-height
            const int w = k == 8 ? 0 : size(rng);
            b.box = {x, y, x + w, y, x + w, y, x, y};
        } else if (k < 12 && !blocks.empty()) {  // duplicate box of an earlier block
            b.box = blocks[std::uniform_int_distribution<size_t>(0, blocks.size() - 1)(rng)].box;
        } else if (k < 14) {  // freely rotated quadrilateral
            const double a = turn(rng);
            const int w = size(rng), h = size(rng) / 3;
            const double c = std::cos(a), s = std::sin(a);
            const double px[4] = {0, double(w), double(w), 0}, py[4] = {0, 0, double(h), double(h)};
            for (int j = 0; j < 4; ++j) {
                b.box.push_back(x + static_cast<int>(std::lround(px[j] * c - py[j] * s)));
                b.box.push_back(y + static_cast<int>(std::lround(px[j] * s + py[j] * c)));
            }
        } else if (k < 16) {  // too few (or too many) box values
            const int values = std::uniform_int_distribution<int>(0, 9)(rng);
            // A draw of 8 becomes 9, so the count is 0 to 7 or 9 and never the eight values a box
            // needs.
            for (int j = 0; j < (values == 8 ? 9 : values); ++j)
                b.box.push_back(coord(rng));
        } else if (k < 17) {  // extreme coordinates
            // Spans between these corners overflow int if they are computed in int.
            b.box = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX};
        } else {  // corners in arbitrary order, inverted boxes
            for (int j = 0; j < 8; ++j)
                b.box.push_back(coord(rng));
        }
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Counts non-overlapping matches, resuming the search just past each one.
size_t countOccurrences(const std::string &hay, const std::string &needle)
{
    size_t n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size()))
        ++n;
    return n;
}

TEST(LayoutRobustness, RandomListsUnderEveryKey)
{
    QuietStderr quiet;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        int textCount = 0;
        const std::vector<OcrBlock> input = randomBlocks(rng, textCount);
        for (const std::string &key : allLayoutKeys()) {
            // Each key gets a fresh copy, because applyLayout rewrites the vector in place.
            std::vector<OcrBlock> blocks = input;
            ASSERT_NO_THROW(applyLayout(blocks, key)) << "seed " << seed << " key " << key;

            std::string all;
            for (const OcrBlock &b : blocks) {
                // Blocks with empty text must not survive layout under any key.
                EXPECT_FALSE(b.text.empty()) << "seed " << seed << " key " << key;
                all += b.text;
                // The separator stops the end of one text and the start of the next from forming a
                // tag between them.
                all += '\x01';
            }
            for (size_t i = 0; i < input.size(); ++i) {
                // The tag of each non-empty input must appear exactly once; empty inputs never had
                // a tag.
                const size_t expected = input[i].text.empty() ? 0 : 1;
                EXPECT_EQ(countOccurrences(all, tag(static_cast<int>(i))), expected)
                    << "seed " << seed << " key " << key << " block " << i;
            }
            // Apart from single_code, each layout keeps one block per non-empty text and uses only
            // "", " " or "\n" as ends.
            if (key != "single_code") {
                EXPECT_EQ(blocks.size(), static_cast<size_t>(textCount)) << "seed " << seed << " key " << key;
                for (const OcrBlock &b : blocks)
                    EXPECT_TRUE(b.end.empty() || b.end == " " || b.end == "\n") << "seed " << seed << " key " << key;
            } else {
                // single_code merges lines into single blocks, so there can be fewer blocks, and
                // each one ends a line.
                EXPECT_LE(blocks.size(), static_cast<size_t>(textCount));
                for (const OcrBlock &b : blocks)
                    EXPECT_EQ(b.end, "\n");
            }
        }
    }
}

TEST(LayoutRobustness, AllBlocksAtOneSpot)
{
    QuietStderr quiet;
    for (const std::string &key : allLayoutKeys()) {
        // Width 0 stacks twelve zero-size points on one pixel; width 10 stacks twelve flat
        // segments.
        for (int width : {0, 10}) {
            std::vector<OcrBlock> blocks;
            for (int i = 0; i < 12; ++i)
                blocks.push_back(blk(tag(i), 5, 5, 5 + width, 5));
            applyLayout(blocks, key);
            std::string all;
            for (const OcrBlock &b : blocks)
                all += b.text;
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(countOccurrences(all, tag(i)), 1u) << key << " width " << width;
        }
    }
}

}  // namespace
