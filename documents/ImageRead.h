#pragma once
#include <QImage>
#include <QSize>

#include <string>

// What reading a picture file gave: the decoded picture, or why there is none.
struct ImageRead {
    // OverBudget: its decoding would take, or took, more than a picture may (problem says
    // which); Stopped: a stop was asked for while it was read.
    enum Status { Ok, TooLarge, Undecodable, OverBudget, Stopped };
    Status status = Undecodable;
    QImage image;  // set when Ok
    QSize size;    // the size the header declares (or the decoded one), when known
    // Pictures in the file (pages of a TIFF, frames of an animated GIF or WebP), as its header
    // tells; only the first is decoded.
    int imageCount = 1;
    bool animation = false;
    // Why a picture was refused although its decoder would have given pixels: its data ends
    // before the picture does (documents/PictureStructure.h); or why it is OverBudget.
    std::string problem;
};
