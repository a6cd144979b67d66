#pragma once
#include "engine/OcrBlock.h"

#include <string>
#include <vector>

// The automation replies {"success","data","message"}, written alike by the command line and
// the HTTP service, so that the same screen gives the same bytes either way (but for the
// scores of a list). Compact, no line end; strings escaped by jsonEscape()
// (documents/ResultJson.h).

// {"success":true|false,"data":"...","message":"..."}
std::string tiptraceResultJson(bool success, const std::string &data, const std::string &message);

// How a block's "score" is written in the list: as a stream writes a float (at most six
// significant digits: 0.973125, 0.5, 1), as the command line has it, or with exactly two
// decimals (0.97, 0.50, 1.00), as the service has it.
enum class ListScore { Float, TwoDecimals };

// {"success":true,"data":[{"index":i,"text":"...","box":[8 values],"score":s},...],
// "message":"识别完成"}: the blocks in order, each box as eight values in screen coordinates
// (the origin of the recognised picture on the screen added to the values a block has,
// zeros where it has none), the score as asked.
std::string tiptraceListJson(const std::vector<OcrBlock> &blocks, int originX, int originY, ListScore score);
