#pragma once
#include "engine/PixelView.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Images for the recognition tests: the committed fixture and inputs made to break things.
namespace engine_test {

std::vector<unsigned char> readFile(const std::string &path);
// The four-line Chinese and English fixture and the texts it was rendered from.
std::string fixturePath();
std::vector<unsigned char> fixturePng();
std::vector<std::string> fixtureLines();
// The fixture's first line alone, as PNG.
std::vector<unsigned char> oneLinePng();
// The fixture turned by 180 degrees, as PNG.
std::vector<unsigned char> turnedFixturePng();
// The fixture at the top of a white A4 page at 150 dpi (1240 x 1754), as PNG: detection
// then works at its full input size.
std::vector<unsigned char> fixtureOnPagePng();

std::vector<unsigned char> encodePng(const cv::Mat &image);

// An encoded picture decoded into the 32-bit pixels the engine reads in place (no pixels when
// it does not decode); extraRowBytes leaves a gap after every row, as a picture library may
// keep its rows.
struct Pixels {
    cv::Mat bgrx;
    PixelView view() const;
};
Pixels pixelsOf(const std::vector<unsigned char> &encoded, int extraRowBytes = 0);
// Views of a page that the engine cannot read: empty, without pixels, without height, with
// rows shorter than the width.
std::vector<PixelView> unreadableViews(const PixelView &page);
// A PNG whose header declares width x height pixels over a few bytes of data.
std::vector<unsigned char> hugeCanvasPng(uint32_t width, uint32_t height);

struct BadInput {
    std::string name;
    std::vector<unsigned char> bytes;
};
// Empty, random, truncated, 1 x 50000, 6 x 6 and huge-canvas inputs.
std::vector<BadInput> badInputs();

}  // namespace engine_test
