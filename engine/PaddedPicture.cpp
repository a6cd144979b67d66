/*
 * Makes white-bordered three-channel pictures from a source read in place: padImage borders a
 * whole image, while PaddedPicture maps rectangles given in bordered coordinates back onto the
 * source and fills what falls outside it with white.
 */
#include "PaddedPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

const cv::Scalar kWhite(255, 255, 255);

// The source's pixels in three channels, written into dst (same size).
void copyColours(const cv::Mat &from, cv::Mat &&dst)
{
    if (from.channels() == 4)
        cv::cvtColor(from, dst, cv::COLOR_BGRA2BGR);
    else
        from.copyTo(dst);
}

}  // namespace

cv::Mat padImage(const cv::Mat &image, int padding)
{
    // The image comes back as a header sharing its pixels, not a copy.
    if (padding <= 0)
        return image;
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, padding, padding, padding, padding, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED,
                       cv::Scalar(255, 255, 255, 0));
    return padded;
}

PaddedPicture::PaddedPicture(cv::Mat source, int padding) : source_(std::move(source)), padding_(std::max(0, padding))
{
    CV_Assert(source_.depth() == CV_8U && (source_.channels() == 3 || source_.channels() == 4));
}

cv::Size PaddedPicture::size() const
{
    return cv::Size(source_.cols + 2 * padding_, source_.rows + 2 * padding_);
}

cv::Mat PaddedPicture::whole() const
{
    if (source_.channels() == 3)
        return padImage(source_, padding_);
    // A four-channel source goes through region so the whole picture is dropped to three channels.
    return region(cv::Rect(cv::Point(0, 0), size()));
}

cv::Mat PaddedPicture::region(const cv::Rect &r) const
{
    const cv::Rect inside(padding_, padding_, source_.cols, source_.rows);
    const cv::Point offset(padding_, padding_);
    // With padding 10, r (10,10,5,5) lies inside and becomes the source view (0,0,5,5).
    if (source_.channels() == 3 && (r & inside) == r)
        return source_(r - offset);
    cv::Mat out(r.size(), CV_8UC3, kWhite);
    const cv::Rect common = r & inside;
    if (!common.empty())
        copyColours(source_(common - offset), out(common - r.tl()));
    return out;
}
