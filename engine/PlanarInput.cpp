/*
 * Turns an 8-bit interleaved image into a planar float buffer from the runtime arena, one
 * normalised plane per channel.
 */
#include "PlanarInput.h"

PlanarBuffer toPlanarNormalized(const cv::Mat &image, const float mean[3], const float norm[3])
{
    CV_Assert(image.depth() == CV_8U && image.channels() <= 3);
    // A padded or cropped image is copied so that one pointer can walk every row without gaps.
    const cv::Mat src = image.isContinuous() ? image : image.clone();
    const int channels = src.channels();
    const size_t pixels = static_cast<size_t>(src.rows) * static_cast<size_t>(src.cols);
    PlanarBuffer out(pixels * static_cast<size_t>(channels));
    const unsigned char *data = src.ptr<unsigned char>();
    for (int c = 0; c < channels; ++c) {
        const float scale = norm[c];
        // Precomputed so each byte costs one multiply and one subtract; with mean 127.5 and norm
        // 1/127.5, byte 0 becomes -1 and 255 becomes 1.
        const float shift = norm[c] * mean[c];
        float *plane = out.data() + static_cast<size_t>(c) * pixels;
        const unsigned char *in = data + c;
        // The source pointer steps by the channel count, picking channel c from each interleaved
        // pixel.
        for (size_t p = 0; p < pixels; ++p, in += channels)
            plane[p] = static_cast<float>(*in) * scale - shift;
    }
    return out;
}
