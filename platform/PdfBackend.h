#pragma once

// The PDF rendering library as the program's PDF input sees it: C entry points under their
// usual FPDF names, looked up by name, over Poppler. Semantics the callers rely on:
// - page width and height are those of the crop box after the page's own rotation, in
//   points;
// - a bitmap holds 4 bytes per pixel in the order blue, green, red, then a byte that is
//   alpha for bitmaps made with alpha and carries nothing otherwise; rows are `stride` bytes;
// - rendering draws the page over what the bitmap already holds, antialiased, without
//   annotations unless the flags ask for them;
// - failures leave one of the error codes below for FPDF_GetLastError (per thread);
// - any number of documents may be open at once and used on different threads, one thread
//   at a time per document and its pages and bitmaps (Poppler keeps its shared state under
//   locks of its own; a document's render settings are per document);
// - a render started with FPDF_RenderPageBitmap_Start asks its pause object from time to time
//   whether to stop. Poppler cannot resume a render, so a pause abandons it: the call returns
//   RenderToBeContinued with the bitmap as it was, and only FPDF_RenderPage_Close may follow.
// Paths are UTF-8. Poppler's own diagnostics go to the Qt message log.

struct PdfDocumentHandle;
struct PdfPageHandle;
struct PdfBitmapHandle;

namespace PdfBackend {

constexpr unsigned long ErrorSuccess = 0;
constexpr unsigned long ErrorUnknown = 1;
constexpr unsigned long ErrorFile = 2;      // missing, not a file, or unreadable
constexpr unsigned long ErrorFormat = 3;    // not a PDF, or damaged beyond repair
constexpr unsigned long ErrorPassword = 4;  // encrypted, and the password does not open it
constexpr unsigned long ErrorPage = 6;      // no such page

constexpr int RenderAnnotations = 0x01;

// What FPDF_RenderPageBitmap_Start returns.
constexpr int RenderReady = 0;
constexpr int RenderToBeContinued = 1;
constexpr int RenderDone = 2;
constexpr int RenderFailed = 3;

// The library's file access: a document loaded with FPDF_LoadCustomDocument reads its bytes
// through m_GetBlock (the whole of each block, or fail: answer 0), opening it and whenever
// later it needs more of the file (drawing a page), on the thread that uses the document.
// The structure, and what m_Param leads to, stay valid while the document is open.
struct FileAccess {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void *param, unsigned long position, unsigned char *buffer, unsigned long size);
    void *m_Param;
};

// The library's pause object: NeedToPauseNow answers non-zero to stop the render.
struct Pause {
    int version;  // 1
    int (*NeedToPauseNow)(Pause *self);
    void *user;
};

using InitLibraryFn = void (*)();
using DestroyLibraryFn = void (*)();
// path: the file's name as the file system spells it (encodeFileName, platform/FileNames.h).
using LoadDocumentFn = PdfDocumentHandle *(*)(const char *path, const char *password);
// A failing read makes the load fail (ErrorFormat), however far it had come.
using LoadCustomDocumentFn = PdfDocumentHandle *(*)(FileAccess *access, const char *password);
using CloseDocumentFn = void (*)(PdfDocumentHandle *);
using GetPageCountFn = int (*)(PdfDocumentHandle *);
using LoadPageFn = PdfPageHandle *(*)(PdfDocumentHandle *, int index);
using ClosePageFn = void (*)(PdfPageHandle *);
using GetPageSizeFn = double (*)(PdfPageHandle *);
using BitmapCreateFn = PdfBitmapHandle *(*)(int width, int height, int alpha);
using BitmapDestroyFn = void (*)(PdfBitmapHandle *);
using BitmapGetBufferFn = void *(*)(PdfBitmapHandle *);
using BitmapGetStrideFn = int (*)(PdfBitmapHandle *);
using BitmapFillRectFn = void (*)(PdfBitmapHandle *, int left, int top, int width, int height, unsigned long argb);
using RenderPageBitmapFn = void (*)(PdfBitmapHandle *, PdfPageHandle *, int startX, int startY, int sizeX, int sizeY,
                                    int rotate, int flags);
using RenderPageBitmapStartFn = int (*)(PdfBitmapHandle *, PdfPageHandle *, int startX, int startY, int sizeX,
                                        int sizeY, int rotate, int flags, Pause *pause);
using RenderPageCloseFn = void (*)(PdfPageHandle *);
using GetLastErrorFn = unsigned long (*)();

// Address of the entry point with this name, or null when there is none.
void *symbol(const char *name);

}  // namespace PdfBackend
