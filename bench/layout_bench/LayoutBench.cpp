// Times applyLayout for every strategy key on two synthetic pages:
//   - a 300-line page in two columns (title, paragraphs with indented first lines and
//     short last lines), the target being well under 20 ms per key;
//   - 2,000 short word blocks scattered over 100 rows.
// The layout traces every step to standard error, so each case is timed twice: with
// standard error as the program found it, and with standard error sent to /dev/null.
// Usage: layout_bench [repetitions]   (e.g. layout_bench 2>/tmp/trace.log)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "layout/Layout.h"

namespace {

OcrBlock block(const std::string &text, int x0, int y0, int x1, int y1)
{
    OcrBlock b;
    b.text = text;
    b.score = 0.9f;
    b.box = {x0, y0, x1, y0, x1, y1, x0, y1};
    return b;
}

std::vector<OcrBlock> twoColumnPage()
{
    std::vector<OcrBlock> blocks;
    blocks.push_back(block("Synthetic two-column page", 50, 10, 1150, 40));
    const int columnLeft[2] = {50, 650};
    const int lineHeight = 20, pitch = 24, top = 60;
    for (int column = 0; column < 2; ++column) {
        for (int i = 0; i < 150; ++i) {
            const int inParagraph = i % 6;
            const int left = columnLeft[column] + (inParagraph == 0 ? 40 : 0);
            const int right = columnLeft[column] + (inParagraph == 5 ? 300 : 500);
            const int y = top + i * pitch + (i / 6) * 8;
            blocks.push_back(
                block("column " + std::to_string(column) + " line " + std::to_string(i) + " with some words in it",
                      left, y, right, y + lineHeight));
        }
    }
    // Recognition order is not reading order.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    return blocks;
}

std::vector<OcrBlock> shortBlocks()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> width(20, 60), gap(8, 30), jitter(-2, 2);
    std::vector<OcrBlock> blocks;
    for (int row = 0; row < 100; ++row) {
        int x = 20 + jitter(rng) * 5;
        for (int i = 0; i < 20; ++i) {
            const int w = width(rng);
            const int y = 20 + row * 26 + jitter(rng);
            blocks.push_back(block("w" + std::to_string(row * 20 + i), x, y, x + w, y + 16));
            x += w + gap(rng);
        }
    }
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(13));
    return blocks;
}

double timeOnce(const std::vector<OcrBlock> &input, const std::string &key)
{
    std::vector<OcrBlock> blocks = input;
    const auto start = std::chrono::steady_clock::now();
    applyLayout(blocks, key);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double medianTime(const std::vector<OcrBlock> &input, const std::string &key, int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back(timeOnce(input, key));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char *const keys[] = {"multi_para",  "multi_line",  "multi_none", "single_para",
                                "single_line", "single_none", "single_code"};
    struct Case {
        const char *name;
        std::vector<OcrBlock> blocks;
    };
    const Case cases[] = {{"300-line two-column page", twoColumnPage()}, {"2,000 short blocks", shortBlocks()}};

    // First pass: standard error as given.
    double withTrace[2][7];
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 7; ++k)
            withTrace[c][k] = medianTime(cases[c].blocks, keys[k], repetitions);

    // Second pass: standard error to /dev/null.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }
    double silent[2][7];
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 7; ++k)
            silent[c][k] = medianTime(cases[c].blocks, keys[k], repetitions);
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }

    std::printf("applyLayout, median of %d runs, milliseconds (stderr as given / stderr to /dev/null)\n", repetitions);
    for (int c = 0; c < 2; ++c) {
        std::printf("%s (%zu blocks)\n", cases[c].name, cases[c].blocks.size());
        for (int k = 0; k < 7; ++k)
            std::printf("  %-12s %10.2f %10.2f\n", keys[k], withTrace[c][k], silent[c][k]);
    }
    return 0;
}
