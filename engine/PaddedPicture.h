#pragma once
#include <opencv2/core.hpp>

// A white border of the given width around the image; the image itself when padding <= 0.
cv::Mat padImage(const cv::Mat &image, int padding);

// A picture inside a white border, made only where it is read: whole for the detector's input
// and a region at a time for the lines. Detection then runs without a page-sized bordered
// copy beside the picture. The source has three channels (blue, green, red) or four (the
// fourth is ignored); its pixels are read in place and must outlive this object.
class PaddedPicture {
public:
    // A padding below 0 counts as 0.
    PaddedPicture(cv::Mat source, int padding);

    cv::Size size() const;
    // The whole bordered picture, three channels: the source itself when it has three
    // channels and no border.
    cv::Mat whole() const;
    // Region r of whole(), r inside size(); a view into the source where it lies wholly
    // inside a three-channel source, else a picture of its own.
    cv::Mat region(const cv::Rect &r) const;

private:
    cv::Mat source_;
    int padding_;
};
