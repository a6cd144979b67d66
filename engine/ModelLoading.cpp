/*
 * Loads models into a ModelSession from bytes and reports each step, either to a log string or to
 * standard error. loadEmbeddedModel tries the prepared form first and, if that throws, falls back
 * to the portable ONNX form through loadModelFromMemory. load reports each failure and then
 * rethrows it.
 */
#include "ModelLoading.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void reportLoad(std::string *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (!log) {
        std::vfprintf(stderr, format, args);
        va_end(args);
        return;
    }
    // The first vsnprintf consumes args while measuring, so a copy is kept for the second pass
    // that writes.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // One extra byte for vsnprintf's terminating NUL; only n bytes are appended, so "DbNet\n"
        // gives n = 6, a 7-byte buffer and 6 bytes in the log.
        std::vector<char> text(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        log->append(text.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

namespace {

void load(ModelSession &session, const char *net, const void *data, size_t size, ModelForm form, std::string *log)
{
    reportLoad(log, "%s: Loading embedded model, size=%zu bytes\n", net, size);
    reportLoad(log, "%s: Model copied to memory, creating session...\n", net);
    try {
        session.loadFromMemory(data, size, form);
    } catch (const OrtError &e) {
        reportLoad(log, "%s: ONNX Runtime error: %s\n", net, e.what());
        // Rethrown so that loadEmbeddedModel can fall back to the portable form.
        throw;
    } catch (const std::exception &e) {
        reportLoad(log, "%s: Error: %s\n", net, e.what());
        throw;
    }
    reportLoad(log, "%s: Session created successfully\n", net);
}

}  // namespace

void loadModelFromMemory(ModelSession &session, const char *net, const void *data, size_t size, std::string *log)
{
    load(session, net, data, size, ModelForm::Onnx, log);
}

void loadEmbeddedModel(ModelSession &session, const char *net, const char *tag, const EmbeddedModel &model,
                       std::string *log)
{
    if (model.prepared.size > 0) {
        try {
            load(session, net, model.prepared.data, model.prepared.size, ModelForm::Prepared, log);
            return;
        } catch (const std::exception &) {
            // A runtime that refuses what it was given to read (the library replaced by another
            // build of the same version) still has the model every runtime reads.
            reportLoad(log, "%s: the %s model prepared at build time was not taken, loading the portable one\n", net,
                       tag);
        }
    }
    // A failure here is not caught and reaches the caller.
    loadModelFromMemory(session, net, model.portable.data, model.portable.size, log);
}
