#pragma once
#include "engine/JpegScans.h"

#include <functional>

class QIODevice;

// The JPEG pictures a PDF holds, counted as a JPEG file's are (engine/JpegScans.h), before any
// page draws one: the PDF library decodes a page's picture between two drawing operations,
// where nothing looks at the page's time, so a picture whose scans would hold the decoder for
// minutes is found here, in one pass over the file's bytes.
//
// A picture's data stands in a stream, and streams are never inside compressed object
// streams, so each stream whose data starts with the JPEG start marker is counted from there,
// and so is one whose dictionary names the JPEG filter from the first start marker in its data
// (the library's decoder passes over bytes before it; looked for within 64 KB). A JPEG behind
// other filters does not start so, and is left to the page's drawing time. Too many scans
// refuse the document whatever the stream's dictionary says: nothing but a JPEG has them.
// What a decoder stops at refuses it only where the dictionary names the JPEG filter and the
// segment lies within the stream's data.
//
// The count of the first picture refused (refused() true), or one that refuses nothing: when
// none is, when the file cannot be read, or once stop, asked before each read, answers true.
// The device's position is kept.
JpegScanCount firstRefusedPdfJpeg(QIODevice *file, const std::function<bool()> &stop = {});
