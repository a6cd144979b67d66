#pragma once
// "/screenshot": the user marks a region of this machine's screen in the capture overlay, on
// the serving thread (the one that owns the windows); the region is recognised on the
// request's worker, so the service and the window go on meanwhile.
#include "http/RequestOptions.h"
#include "http/RouteAnswer.h"

class CaptureService;

// Refused (503) while the screen is taken by another capture, whoever made it.
RouteAnswer screenshotRoute(const RequestOptions &options, CaptureService &capture);
