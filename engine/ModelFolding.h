#pragma once
#include <cstddef>
#include <string>

// The recognition and detection models express each activation as a chain of the runtime's
// smallest operators: a learnable affine step after the convolution (Mul and Add by scalars),
// hard swish as Add 3, Clip 0..6, Mul and Div 6, and an affine step after it. Each operator is a
// pass over the whole feature map, and the runtime's own graph optimisations (all of them on)
// leave most of these in place: folded here first, recognition costs about 30 % less CPU time
// and detection 20 % less. Folded, the same arithmetic takes fewer passes:
// - an affine step right after a convolution goes into its weights and bias;
// - an affine step right before a 1 x 1 convolution without padding goes into its weights and
//   bias (with padding, the border would read the step's offset where it reads zeros);
// - hard swish becomes x * HardSigmoid(x) with alpha 1/6 and beta 1/2;
// - when depthwiseAffine is set, an affine step after a hard swish that no convolution can
//   take in (one with padding, a pooling, a product) becomes a depthwise 1 x 1 convolution. The
//   runtime lays a convolution's feature maps out in blocks of channels and a scalar Mul or Add
//   in plain rows, so each such step cost two reorders of the whole map around it; as a
//   convolution it stays in blocks. Recognition takes a tenth less CPU time so; detection
//   gains little, and its page-sized maps in blocks held 16 MB more at the peak of an A4 page.
// The results differ from the unfolded model's only by float rounding: on the manual's pages
// at 150 dpi and on the large-picture bench the command line's JSON is the same byte for byte
// (scores to four decimals); at 300 dpi one box of 673 moved by 3 pixels.
struct FoldCounts {
    int hardSwish = 0;
    int affineAfterConv = 0;
    int affineBeforeConv = 0;
    int affineAsConv = 0;
    int total() const { return hardSwish + affineAfterConv + affineBeforeConv + affineAsConv; }
};

// The model (ONNX bytes) with its activations folded, or an empty string when nothing was
// folded or the bytes are not a model this can read; the caller then loads the bytes as they
// are. Only constants given as Constant nodes of float tensors are folded.
std::string foldModelActivations(const void *model, size_t size, FoldCounts *counts = nullptr,
                                 bool depthwiseAffine = true);
