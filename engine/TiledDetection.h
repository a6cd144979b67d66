#pragma once
#include "DbNet.h"
#include "DetectParams.h"
#include "EngineTypes.h"
#include "PaddedPicture.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// Detection of a picture at a scale too large for one run of the detector: the scaled picture
// (the frame) is read in overlapping tiles, and the part of each tile's probability map away
// from its edges goes into one map of the whole frame, in which the boxes are found. A line
// across a tile edge is thus found once and whole, as in a single run, while a run never
// holds more than one tile.
//
// The tiles stand in bands from the top down, side by side in columns. Where one band hands
// over to the next is chosen from the band's map, in a row without text where it has one: a
// line cut by a tile edge comes out of two runs that see it a little differently, and the
// step between its halves can cost it the score it needs to be kept.

// Context a tile reads beyond the part of its map that is kept, in frame pixels (a multiple
// of 32): a line near a tile edge is seen with this much of its surroundings. 64 kept the
// boxes of lines cut by a column edge as a single run finds them; 32 lost some.
constexpr int kTileMargin = 64;

// How a frame is cut into columns, and how tall a tile may be.
struct TileColumns {
    int count = 0;
    // The width of the part of a column's map that is kept; the last column may keep less.
    int keptWidth = 0;
    // The width a tile reads: the kept width and a margin on each side that has a neighbour.
    int tileWidth = 0;
    // The most rows a tile reads; tileWidth x tileHeight is at most the area asked for.
    int tileHeight = 0;
};

// The columns for a frame whose tiles hold at most maxArea pixels (at least (2 margin + 64)^2):
// of the column counts that satisfy it, the one that reads the fewest pixels in all. Every
// tile starts at a multiple of 32 in the frame, where a single run over the frame has the
// same cells of its 32-pixel grid: the tiles' maps then agree with each other best.
TileColumns planTileColumns(cv::Size frame, int64_t maxArea, int margin = kTileMargin);

// Between lines the map stays near 0: a row of it below this level (half the binarisation
// threshold) is taken for a gap between lines.
unsigned char quietMapLevel(float boxThreshold);
// Whether a row of a map (bytes 0-255) is such a gap across its whole width.
bool quietMapRow(const cv::Mat &map, int row, unsigned char quiet);

// The row where a band whose map is reliable down to row latest hands over to the next band:
// the lowest row from earliest to latest in which no probability reaches quiet, or latest
// when every row there has some. bandMap holds the band's rows from 0.
int bandSeam(const cv::Mat &bandMap, int earliest, int latest, unsigned char quiet);

// The frame of a picture of the given size at the given scale.
ScaleParam frameScale(cv::Size picture, float scale);
// The probability map of the frame (bytes 0-255) from tiles of at most tileSide squared
// pixels. Tiles of one colour are not run: they hold no text. tilesRun, when given, receives
// the number of detector runs.
cv::Mat tiledProbabilities(const DbNet &net, const PaddedPicture &padded, const ScaleParam &frame, int tileSide,
                           float boxThreshold, int *tilesRun = nullptr);

// The boxes of a bordered picture detected at the given scale in tiles of at most
// params.tileSide squared pixels, in pixels of the bordered picture as DbNet::getTextBoxes
// gives them.
std::vector<TextBox> detectInTiles(const DbNet &net, const PaddedPicture &padded, float scale,
                                   const DetectParams &params);
