#pragma once
#include <string>

class ReplyBody;
class SearchablePdfOutput;

// A result document that carries a searchable PDF as Base64 text, written into a reply
// without the Base64 ever being held whole.

// What a result document is written with in place of its PDF text, for appendDocumentWithPdf
// to replace: it is no Base64, so it cannot be mistaken for a document's own.
extern const char kPdfPlaceholder[];

// Appends document, written with kPdfPlaceholder as its PDF text, with the placeholder
// replaced by the Base64 of the finished pdf, streamed from its file.
void appendDocumentWithPdf(ReplyBody &out, const std::string &document, const SearchablePdfOutput &pdf);
