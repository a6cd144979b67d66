/* How long an engine takes to start in a fresh process, for two builds of the engine library
 * side by side (bench/engine_bench/one_picture_bench.py runs it once per build and round):
 *
 *   engine_start LIBRARY
 *
 * Loads LIBRARY (a libkarvo_ocr.so), creates an engine with OcrInitEmbedded(4) and destroys it,
 * and prints one line: the wall and CPU milliseconds of the creation, then of the destruction.
 * The library is opened before the clock starts: what is measured is the engine, not the
 * loading of its libraries. */
#include "bench/engine_bench/OcrLibrary.h"

#include <time.h>

static double ms(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    OcrLibrary lib;
    if (!openOcrLibrary(argv[1], &lib))
        return 1;
    /* The engine reports its loading on standard error; only our line goes out. */
    if (!freopen("/dev/null", "w", stderr))
        return 1;
    const double wall0 = ms(CLOCK_MONOTONIC), cpu0 = ms(CLOCK_PROCESS_CPUTIME_ID);
    void *engine = lib.init(4);
    const double wall1 = ms(CLOCK_MONOTONIC), cpu1 = ms(CLOCK_PROCESS_CPUTIME_ID);
    if (!engine) {
        printf("failed\n");
        return 1;
    }
    lib.destroy(engine);
    const double wall2 = ms(CLOCK_MONOTONIC), cpu2 = ms(CLOCK_PROCESS_CPUTIME_ID);
    printf("%.1f %.1f %.1f %.1f\n", wall1 - wall0, cpu1 - cpu0, wall2 - wall1, cpu2 - cpu1);
    return 0;
}
