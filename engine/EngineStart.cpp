#include "EngineStart.h"

#include "ModelSession.h"
#include "OcrEngine.h"
#include "karvo_ocr.h"

#include <system_error>

EngineStart::~EngineStart()
{
    if (pending())
        OcrDestroy(take().handle);
}

void EngineStart::begin()
{
    if (pending())
        return;
    keepRuntimeOffline();
    try {
        made_ = std::async(std::launch::async, [] {
            Made made;
            made.handle = OcrEngine::createEmbedded(kThreadCount, &made.lines);
            return made;
        });
    } catch (const std::system_error &) {
        // No thread to spare: the holder makes its engine itself, as it would without us.
    }
}

EngineStart::Made EngineStart::take()
{
    return made_.valid() ? made_.get() : Made();
}
