/* Karvo OCR engine: the exported C interface of libkarvo_ocr.
 *
 * An engine is an opaque handle made by OcrInit or OcrInitEmbedded and released with
 * OcrDestroy. A detect call recognises one image and keeps its result inside the engine
 * until the next detect call; the getters copy out of that result. Calls on one handle must
 * not overlap; different handles are independent.
 *
 * Strings going in are zero-terminated UTF-8 (paths included); texts coming out are UTF-8.
 * No function lets an exception escape: failures are reported by the return value
 * (a null handle, false, 0, -1 or 0.0).
 */
#ifndef KARVO_OCR_H
#define KARVO_OCR_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KARVO_OCR_API __attribute__((visibility("default")))
#else
#define KARVO_OCR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Detection options; a zero field (either sign for floats) takes its default.
 * Negative padding counts as 0, padding above 1000 as 1000; a non-finite or negative
 * float takes its default; a negative maxSideLength means the image's longer side.
 * maxSideLength is the size of one detector run over the whole image. A value the caller
 * sets is used as it is. With the default (0), where 1024 shrinks the image below half its
 * size and the lines that run finds are too small for the detector (or it leaves many
 * regions too faint to keep), the image is detected at 0.6 of its size in overlapping tiles
 * instead. An image over 1024 pixels with a negative maxSideLength is detected at its own
 * size in tiles. */
typedef struct OcrOptions {
    int32_t padding;         /* white border around the image, default 50 */
    int32_t maxSideLength;   /* longest side for the detector, default 1024 */
    float boxScoreThreshold; /* boxes scoring below are dropped, default 0.6 */
    float boxThreshold;      /* binarisation threshold of the probability map, default 0.3 */
    float unclipRatio;       /* how far each region is grown, default 2.0 */
    int32_t enableAngle;     /* orientation is always classified; kept for the record layout */
    int32_t reservedFlag;    /* no effect */
} OcrOptions;

KARVO_OCR_API void *OcrInit(const char *detPath, const char *clsPath, const char *recPath, const char *keysPath,
                            int threadCount);
KARVO_OCR_API void *OcrInitEmbedded(int threadCount);
KARVO_OCR_API void OcrDestroy(void *handle);

/* File input: the path is imgDir followed directly by imgName (no separator added). A file that
 * cannot be read or decoded changes nothing for OcrDetect and is an empty result (no blocks, empty
 * text) for OcrDetectEx. */
KARVO_OCR_API bool OcrDetect(void *handle, const char *imgDir, const char *imgName, const OcrOptions *options);
KARVO_OCR_API int OcrDetectEx(void *handle, const char *imgDir, const char *imgName, const OcrOptions *options);
/* Encoded image bytes in any format the image library decodes. Bytes that do not decode (or none)
 * change nothing: the last result and text stay readable. */
KARVO_OCR_API bool OcrDetectMem(void *handle, const void *data, int size, const OcrOptions *options);
KARVO_OCR_API int OcrDetectMemEx(void *handle, const void *data, int size, const OcrOptions *options);

/* Result text of the last successful detect call. */
KARVO_OCR_API int OcrGetLen(void *handle);
KARVO_OCR_API int OcrGetResult(void *handle, char *buffer, int bufferSize);
/* *out receives a malloc'ed copy the caller releases with free(). */
KARVO_OCR_API int OcrGetResultMem(void *handle, char **out);

/* Blocks of the last OcrDetectEx / OcrDetectMemEx. Text and result getters return the byte
 * length n and write n bytes plus a terminating zero only when bufferSize > n; a null buffer
 * with bufferSize 0 asks for the length alone, with a positive bufferSize it gives 0. */
KARVO_OCR_API int OcrGetBlockCount(void *handle);
KARVO_OCR_API int OcrGetBlockText(void *handle, int index, char *buffer, int bufferSize);
KARVO_OCR_API float OcrGetBlockScore(void *handle, int index);
/* Writes x1,y1 .. x4,y4 (top-left, top-right, bottom-right, bottom-left) into out[8]. */
KARVO_OCR_API int OcrGetBlockBox(void *handle, int index, int *out);
/* Copies min(maxCount, characters) scores and returns that count; a count of zero or below copies
 * nothing and is returned as it is. */
KARVO_OCR_API int OcrGetBlockCharScores(void *handle, int index, float *out, int maxCount);
KARVO_OCR_API int OcrGetBlockAngle(void *handle, int index);
KARVO_OCR_API float OcrGetBlockAngleScore(void *handle, int index);

#ifdef __cplusplus
}
#endif

#endif /* KARVO_OCR_H */
