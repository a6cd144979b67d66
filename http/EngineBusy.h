#pragma once
#include "pipeline/RecognitionPipeline.h"

// Thrown by the routes when the shared engine is in use elsewhere; it ends the whole
// request with 503 instead of becoming one file's or one page's error.
struct EngineBusy : PipelineInterrupt {};
