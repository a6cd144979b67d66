#pragma once
#include "engine/OcrBlock.h"

#include <string>
#include <vector>

// The compact JSON documents that the command line and the HTTP service hand back.
// Written by hand so the bytes (key order, number format, escaping) are fixed; every
// document is valid JSON, has no blanks and no trailing line end.

// Escapes UTF-8 text for a JSON string body (no surrounding quotes). Non-ASCII text
// passes unchanged; bytes that are not valid UTF-8 become U+FFFD.
std::string jsonEscape(const std::string &text);

// {"file":..,"code":0,"text":..,"blockCount":n,"pdf":..,"blocks":[..]}; "file" and "pdf"
// only when not empty.
std::string buildFullResultJson(const std::vector<OcrBlock> &blocks, const std::string &file = std::string(),
                                const std::string &pdf = std::string());

// {"file":..,"code":0,"text":..,"pdf":..,"blockCount":n}; "file" and "pdf" only when not empty.
std::string buildTextResultJson(const std::vector<OcrBlock> &blocks, const std::string &file = std::string(),
                                const std::string &pdf = std::string());

// The result document of one page: every block with its box, score and end when full
// (coordinates or a layout were asked for; a layout's ends are what it decided), else the text
// alone. file: the input the document answers, or empty; pdf: the Base64 searchable PDF, or
// empty.
std::string buildResultJson(const std::vector<OcrBlock> &blocks, bool full, const std::string &file = std::string(),
                            const std::string &pdf = std::string());

// {"code":1,"msg":..}; the command line's failures that end a whole run carry their exit
// code instead of 1 ({"code":2,"msg":"OCR init failed"}).
std::string buildErrorJson(const std::string &msg, int code = 1);

// {"file":..,"code":1,"msg":..}; "file" is written even when empty.
std::string buildFileErrorJson(const std::string &file, const std::string &msg);

// {"code":0,"pdfPages":n,"pdf":..}: the searchable PDF of a multi-page upload, after its
// pages' documents.
std::string buildPdfSummaryJson(int pages, const std::string &pdf);
