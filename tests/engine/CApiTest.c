/* The C interface from plain C: recognise the fixture through memory and file input.
 * Usage: engine_c_api_test FIXTURE.png (the expected texts sit next to it in lines.txt). */
#include "engine/karvo_ocr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

static char *readAll(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *data = malloc((size_t)*size + 1);
    if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    if (data)
        data[*size] = '\0';
    fclose(f);
    return data;
}

/* Whether a file whose path contains name is mapped into this process. */
static int mapped(const char *name)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps && !found && fgets(line, sizeof line, maps))
        found = strstr(line, name) != NULL;
    if (maps)
        fclose(maps);
    return found;
}

static void checkBlocks(void *engine, int count, char **lines, int lineCount)
{
    CHECK(count == lineCount);
    CHECK(OcrGetBlockCount(engine) == count);
    for (int i = 0; i < count && i < lineCount; ++i) {
        int n = OcrGetBlockText(engine, i, NULL, 0);
        char *text = malloc((size_t)n + 1);
        CHECK(OcrGetBlockText(engine, i, text, n + 1) == n);
        if (strcmp(text, lines[i]) != 0) {
            fprintf(stderr, "line %d: got \"%s\", expected \"%s\"\n", i, text, lines[i]);
            ++failures;
        }
        free(text);
        int box[8];
        CHECK(OcrGetBlockBox(engine, i, box) == 8);
        CHECK(OcrGetBlockAngle(engine, i) == 0);
        CHECK(OcrGetBlockScore(engine, i) >= 0.6f);
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FIXTURE.png\n", argv[0]);
        return 2;
    }
    long pngSize = 0, textSize = 0;
    char *png = readAll(argv[1], &pngSize);
    char textPath[4096];
    snprintf(textPath, sizeof textPath, "%.*s/lines.txt", (int)(strrchr(argv[1], '/') - argv[1]), argv[1]);
    char *text = readAll(textPath, &textSize);
    if (!png || !text) {
        fprintf(stderr, "cannot read the fixture\n");
        return 1;
    }
    char *lines[16];
    int lineCount = 0;
    for (char *line = strtok(text, "\n"); line && lineCount < 16; line = strtok(NULL, "\n"))
        lines[lineCount++] = line;

    void *engine = OcrInitEmbedded(4);
    CHECK(engine != NULL);
    if (!engine)
        return 1;

    /* OpenCV's image codecs bring some hundred libraries with them; they come with the first
     * encoded picture, not with the engine. */
    CHECK(!mapped("libopencv_imgcodecs"));
    checkBlocks(engine, OcrDetectMemEx(engine, png, (int)pngSize, NULL), lines, lineCount);
    CHECK(mapped("libopencv_imgcodecs"));
    checkBlocks(engine, OcrDetectEx(engine, "", argv[1], NULL), lines, lineCount);

    OcrOptions options;
    memset(&options, 0, sizeof options);
    CHECK(OcrDetectMem(engine, png, (int)pngSize, &options));
    char *result = NULL;
    int n = OcrGetResultMem(engine, &result);
    CHECK(result != NULL && (int)strlen(result) == n);
    CHECK(result != NULL && strstr(result, lines[0]) != NULL);
    free(result);

    /* Bytes that are no picture, or none, change nothing: the blocks before stay readable. */
    checkBlocks(engine, OcrDetectMemEx(engine, png, (int)pngSize, NULL), lines, lineCount);
    CHECK(OcrDetectMemEx(engine, "junk", 4, NULL) == 0);
    checkBlocks(engine, OcrGetBlockCount(engine), lines, lineCount);
    CHECK(OcrDetectMemEx(engine, png, -1, &options) == 0);
    checkBlocks(engine, OcrGetBlockCount(engine), lines, lineCount);
    /* A file that is not there is an empty result for the Ex form. */
    CHECK(OcrDetectEx(engine, argv[1], ".missing", NULL) == 0);
    CHECK(OcrGetBlockCount(engine) == 0);
    CHECK(OcrGetBlockAngle(engine, 0) == -1);

    OcrDestroy(engine);
    free(png);
    free(text);
    if (failures == 0)
        printf("engine_c_api_test: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
