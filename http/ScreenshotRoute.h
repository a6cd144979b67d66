#pragma once
// "/screenshot": the user marks a region of this machine's screen in the capture overlay, on
// the serving thread (the one that owns the windows); the region is recognised on the
// request's worker, so the service and the window go on meanwhile.
#include "http/RequestOptions.h"
#include "http/RouteAnswer.h"

#include <QPixmap>

RouteAnswer screenshotRoute(const RequestOptions &options);

// The overlay over the primary screen, run to its end on this thread (null when cancelled or
// when the screen cannot be grabbed).
QPixmap captureScreenshot();
