/* The engine library of any build, loaded by path so that one bench program can measure two
 * builds in one run, and the whole-file read the benches give it pictures with. */
#pragma once
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
    void *(*init)(int);
    void (*destroy)(void *);
    /* OcrDetectMemEx; its options are an OcrOptions record or NULL for the defaults. */
    int (*detect)(void *, const void *, int, const void *);
} OcrLibrary;

/* Fills lib from the library at path; on failure says why on standard error and returns 0. */
static inline int openOcrLibrary(const char *path, OcrLibrary *lib)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "%s\n", dlerror());
        return 0;
    }
    lib->init = (void *(*)(int))dlsym(handle, "OcrInitEmbedded");
    lib->destroy = (void (*)(void *))dlsym(handle, "OcrDestroy");
    lib->detect = (int (*)(void *, const void *, int, const void *))dlsym(handle, "OcrDetectMemEx");
    if (!lib->init || !lib->destroy || !lib->detect) {
        fprintf(stderr, "%s: no OcrInitEmbedded, OcrDetectMemEx or OcrDestroy\n", path);
        return 0;
    }
    return 1;
}

/* The whole file at path in a block the caller frees, its length in *size; NULL when it cannot
 * be read or is empty. */
static inline unsigned char *readWholeFile(const char *path, long *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *bytes = NULL;
    if (!f)
        return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (bytes = malloc((size_t)*size)) && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(f);
    return bytes;
}
