/* How a caller's maxSideLength is read through the C interface: for each value given, the
 * blocks OcrDetectMemEx returns on a picture and the time it takes (the best of RUNS runs,
 * after one run to warm up). The library is loaded by path, so that two builds can be
 * compared in one run of this program:
 *
 *   max_side_bench LIBKARVO_OCR.so PICTURE RUNS SIDE...
 *
 * A side of 0 is the default. Prints one line per side: side, blocks, seconds. */
#include "engine/karvo_ocr.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void *(*InitFn)(int);
typedef void (*DestroyFn)(void *);
typedef int (*DetectFn)(void *, const void *, int, const OcrOptions *);

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static unsigned char *readFile(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char *bytes = malloc((size_t)*size);
    if (bytes && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s LIBKARVO_OCR.so PICTURE RUNS SIDE...\n", argv[0]);
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    InitFn init = (InitFn)dlsym(lib, "OcrInitEmbedded");
    DestroyFn destroy = (DestroyFn)dlsym(lib, "OcrDestroy");
    DetectFn detect = (DetectFn)dlsym(lib, "OcrDetectMemEx");
    long size = 0;
    unsigned char *picture = readFile(argv[2], &size);
    const int runs = atoi(argv[3]);
    if (!init || !destroy || !detect || !picture || runs < 1) {
        fprintf(stderr, "cannot load the functions or the picture\n");
        return 1;
    }
    void *engine = init(4);
    if (!engine)
        return 1;
    for (int i = 4; i < argc; ++i) {
        OcrOptions options = {0};
        options.maxSideLength = atoi(argv[i]);
        int blocks = detect(engine, picture, (int)size, &options);
        double best = -1;
        for (int r = 0; r < runs; ++r) {
            const double start = now();
            blocks = detect(engine, picture, (int)size, &options);
            const double seconds = now() - start;
            if (best < 0 || seconds < best)
                best = seconds;
        }
        printf("%d %d %.3f\n", options.maxSideLength, blocks, best);
        fflush(stdout);
    }
    destroy(engine);
    free(picture);
    return 0;
}
