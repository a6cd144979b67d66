#pragma once

// The resolution PDF pages are rendered at unless a caller asks for another: the command line,
// the window's flows, "/ocr-pdf" and the default of the service's "pdfDpi". Alone in its
// header, so that what only reads options needs no picture types.
constexpr int kDefaultPdfDpi = 150;
