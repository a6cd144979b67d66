/* Where an engine's memory goes, step by step, for any build of the engine library
 * (page_memory_bench.sh runs it once per build and round):
 *
 *   page_memory LIBRARY PICTURE...
 *
 * Loads LIBRARY (a libkarvo_ocr.so), creates an engine with OcrInitEmbedded(4), recognises
 * each PICTURE in turn (OcrDetectMemEx) and destroys the engine. After each step it prints one
 * line from /proc/self/status: the peak resident memory so far (VmHWM), the resident memory
 * now (VmRSS) and its two parts, anonymous (RssAnon: the heap, the runtime's tensors) and
 * mapped from files (RssFile: the libraries' code and what they read in place, such as models
 * embedded in the library), in MB, and the step's wall milliseconds. */
#include "bench/engine_bench/OcrLibrary.h"

#include <time.h>

static double ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void report(const char *step, double wall)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long hwm = 0, rss = 0, anon = 0, file = 0;
    if (!status)
        return;
    while (fgets(line, sizeof line, status)) {
        sscanf(line, "VmHWM: %ld", &hwm);
        sscanf(line, "VmRSS: %ld", &rss);
        sscanf(line, "RssAnon: %ld", &anon);
        sscanf(line, "RssFile: %ld", &file);
    }
    fclose(status);
    printf("%-14s peak %4ld  resident %4ld  anonymous %4ld  files %4ld MB  %6.0f ms\n", step, hwm / 1024,
           rss / 1024, anon / 1024, file / 1024, wall);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY PICTURE...\n", argv[0]);
        return 2;
    }
    OcrLibrary lib;
    if (!openOcrLibrary(argv[1], &lib))
        return 1;
    /* The engine reports its loading on standard error; only our lines go out. */
    if (!freopen("/dev/null", "w", stderr))
        return 1;
    report("loaded", 0);
    double started = ms();
    void *engine = lib.init(4);
    if (!engine) {
        printf("no engine\n");
        return 1;
    }
    report("engine made", ms() - started);
    for (int i = 2; i < argc; ++i) {
        long size = 0;
        unsigned char *bytes = readWholeFile(argv[i], &size);
        if (!bytes) {
            printf("%s: not read\n", argv[i]);
            return 1;
        }
        char step[32];
        started = ms();
        const int blocks = lib.detect(engine, bytes, (int)size, NULL);
        snprintf(step, sizeof step, "picture %d", i - 1);
        report(step, ms() - started);
        free(bytes);
        if (blocks <= 0)
            printf("%s: no text\n", argv[i]);
    }
    lib.destroy(engine);
    report("destroyed", 0);
    return 0;
}
