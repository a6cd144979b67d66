/* How a caller's maxSideLength is read through the C interface: for each value given, the
 * blocks OcrDetectMemEx returns on a picture and the time it takes (the best of RUNS runs,
 * after one run to warm up). The library is loaded by path, so that two builds can be
 * compared in one run of this program:
 *
 *   max_side_bench LIBKARVO_OCR.so PICTURE RUNS SIDE...
 *
 * A side of 0 is the default. Prints one line per side: side, blocks, seconds. */
#include "engine/karvo_ocr.h"

#include "bench/engine_bench/OcrLibrary.h"

#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s LIBKARVO_OCR.so PICTURE RUNS SIDE...\n", argv[0]);
        return 2;
    }
    OcrLibrary lib;
    if (!openOcrLibrary(argv[1], &lib))
        return 1;
    long size = 0;
    unsigned char *picture = readWholeFile(argv[2], &size);
    const int runs = atoi(argv[3]);
    if (!picture || runs < 1) {
        fprintf(stderr, "cannot read the picture\n");
        return 1;
    }
    void *engine = lib.init(4);
    if (!engine)
        return 1;
    for (int i = 4; i < argc; ++i) {
        OcrOptions options = {0};
        options.maxSideLength = atoi(argv[i]);
        int blocks = lib.detect(engine, picture, (int)size, &options);
        double best = -1;
        for (int r = 0; r < runs; ++r) {
            const double start = now();
            blocks = lib.detect(engine, picture, (int)size, &options);
            const double seconds = now() - start;
            if (best < 0 || seconds < best)
                best = seconds;
        }
        printf("%d %d %.3f\n", options.maxSideLength, blocks, best);
        fflush(stdout);
    }
    lib.destroy(engine);
    free(picture);
    return 0;
}
