/*
 * Builds the program's JSON result documents by appending to one string whose room is reserved up
 * front from a size estimate. Every string value goes through appendEscaped, which writes valid
 * UTF-8 as it is and puts U+FFFD in place of each ill-formed run. Numbers go through
 * std::to_chars. The full and text-only results share appendHead, which ends with a comma that
 * each builder follows with further members.
 */
#include "documents/ResultJson.h"

#include "engine/BlockText.h"

#include <charconv>
#include <cmath>

namespace {

// The three UTF-8 bytes of U+FFFD, written once for each ill-formed prefix.
const char kReplacementChar[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is ill-formed.
// On 0, *consumed is the maximal ill-formed prefix (at least 1), which is replaced by a
// single U+FFFD as Unicode recommends.
size_t utf8SequenceLength(const std::string &s, size_t i, size_t *consumed)
{
    // Example: "\xE0\x80" gives len 3 with lo 0xA0, so 0x80 fails at k 1 and one byte is consumed;
    // the lone 0x80 then fails the lead test here, so two U+FFFD are written.
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            lo = 0xA0;  // overlong
        else if (lead == 0xED)
            hi = 0x9F;  // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            lo = 0x90;  // overlong
        else if (lead == 0xF4)
            hi = 0x8F;  // above U+10FFFF
    } else {
        *consumed = 1;
        return 0;
    }
    // Only the second byte has a narrowed range; the third and fourth must simply be continuation
    // bytes (0x80..0xBF).
    for (size_t k = 1; k < len; ++k) {
        // A sequence cut off by the end of the string: "\xE2\x82" at the end consumes 2 bytes,
        // which become one U+FFFD.
        if (i + k >= s.size()) {
            *consumed = k;
            return 0;
        }
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        const bool ok = (k == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) {
            *consumed = k;
            return 0;
        }
    }
    return len;
}

// Escapes ASCII quote, backslash and controls; 0x7F and '/' pass unchanged. Bytes from 0x80 up are
// taken a whole sequence at a time, so continuation bytes never reach the switch.
void appendEscaped(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t consumed = 0;
            const size_t len = utf8SequenceLength(text, i, &consumed);
            if (len) {
                out.append(text, i, len);
                i += len;
            } else {
                out.append(kReplacementChar);
                i += consumed;
            }
            continue;
        }
        switch (c) {
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
}

// std::to_chars ignores the C locale, so a decimal comma locale cannot leak into the JSON.
void appendInt(std::string &out, long long v)
{
    // The longest long long, -9223372036854775808, is 20 characters, so the buffer is always large
    // enough and r.ptr marks the end of the digits.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendScore(std::string &out, float score)
{
    // NaN or infinity has no JSON spelling; the engine never yields one, other producers might.
    if (!std::isfinite(score)) {
        out += "0.0000";
        return;
    }
    char buf[64];
    // Always four decimals: 0.5f is written as 0.5000. Even FLT_MAX is 39 digits plus ".0000",
    // well inside the 64-byte buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(score), std::chars_format::fixed, 4);
    out.append(buf, r.ptr);
}

void appendJoinedText(std::string &out, const std::vector<OcrBlock> &blocks)
{
    // The "text" member is the blocks' joined text, escaped like every other string.
    appendEscaped(out, joinBlockText(blocks, BlockSeparator::Ends, false));
}

// Leaves a trailing comma after "text", so every caller must append at least one more member; both
// result builders follow it with "blockCount" or "pdf".
void appendHead(std::string &out, const std::vector<OcrBlock> &blocks, const std::string &file)
{
    out += '{';
    if (!file.empty()) {
        out += "\"file\":\"";
        appendEscaped(out, file);
        out += "\",";
    }
    out += "\"code\":0,\"text\":\"";
    appendJoinedText(out, blocks);
    out += "\",";
}

// The pdf text is Base64 from every caller, which escaping leaves as it is; escaping anyway
// keeps the document valid whatever a caller passes.
void appendPdf(std::string &out, const std::string &pdf)
{
    out += "\"pdf\":\"";
    appendEscaped(out, pdf);
    out += "\"";
}

// Only a reserve: too small an estimate costs a reallocation, never a wrong document. The full
// form counts each block's text twice (in "text" and in its own entry) and allows 12 characters
// per box coordinate.
size_t estimateSize(const std::vector<OcrBlock> &blocks, const std::string &file, const std::string &pdf,
                    bool withBlocks)
{
    size_t n = 64 + file.size() + pdf.size();
    for (const OcrBlock &b : blocks) {
        n += b.text.size() + b.end.size();
        if (withBlocks)
            n += 128 + b.text.size() + b.end.size() + 12 * b.box.size();
    }
    return n;
}

}  // namespace

std::string jsonEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return out;
}

// Key order differs from the text form: "blockCount" comes before "pdf" here, and "blocks" is
// always last.
std::string buildFullResultJson(const std::vector<OcrBlock> &blocks, const std::string &file, const std::string &pdf)
{
    std::string out;
    out.reserve(estimateSize(blocks, file, pdf, true));
    appendHead(out, blocks, file);
    out += "\"blockCount\":";
    appendInt(out, static_cast<long long>(blocks.size()));
    out += ',';
    if (!pdf.empty()) {
        appendPdf(out, pdf);
        out += ',';
    }
    out += "\"blocks\":[";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const OcrBlock &b = blocks[i];
        if (i)
            out += ',';
        out += "{\"text\":\"";
        appendEscaped(out, b.text);
        out += "\",\"score\":";
        appendScore(out, b.score);
        out += ",\"box\":[";
        // Box values are written in their stored order; an empty box gives "box":[].
        for (size_t k = 0; k < b.box.size(); ++k) {
            if (k)
                out += ',';
            appendInt(out, b.box[k]);
        }
        out += "],\"angle\":";
        appendInt(out, b.angle);
        out += ",\"angleScore\":";
        appendScore(out, b.angleScore);
        out += ",\"end\":\"";
        appendEscaped(out, b.end);
        out += "\"}";
    }
    out += "]}";
    return out;
}

// "blockCount" is the last member, so the object closes without a trailing comma.
std::string buildTextResultJson(const std::vector<OcrBlock> &blocks, const std::string &file, const std::string &pdf)
{
    std::string out;
    out.reserve(estimateSize(blocks, file, pdf, false));
    appendHead(out, blocks, file);
    if (!pdf.empty()) {
        appendPdf(out, pdf);
        out += ',';
    }
    out += "\"blockCount\":";
    appendInt(out, static_cast<long long>(blocks.size()));
    out += '}';
    return out;
}

std::string buildResultJson(const std::vector<OcrBlock> &blocks, bool full, const std::string &file,
                            const std::string &pdf)
{
    return full ? buildFullResultJson(blocks, file, pdf) : buildTextResultJson(blocks, file, pdf);
}

std::string buildErrorJson(const std::string &msg, int code)
{
    std::string out;
    out.reserve(msg.size() + 24);
    out += "{\"code\":";
    appendInt(out, code);
    out += ",\"msg\":\"";
    appendEscaped(out, msg);
    out += "\"}";
    return out;
}

// The code is always 1 here, unlike buildErrorJson.
std::string buildFileErrorJson(const std::string &file, const std::string &msg)
{
    std::string out;
    out.reserve(file.size() + msg.size() + 36);
    out += "{\"file\":\"";
    appendEscaped(out, file);
    out += "\",\"code\":1,\"msg\":\"";
    appendEscaped(out, msg);
    out += "\"}";
    return out;
}

// "pdf" is always written, as "pdf":"" when pdf is empty.
std::string buildPdfSummaryJson(int pages, const std::string &pdf)
{
    std::string out;
    out.reserve(pdf.size() + 40);
    out += "{\"code\":0,\"pdfPages\":";
    appendInt(out, pages);
    out += ',';
    appendPdf(out, pdf);
    out += '}';
    return out;
}
