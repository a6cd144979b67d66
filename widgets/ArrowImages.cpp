#include "widgets/ArrowImages.h"

static void initArrowResources()
{
    // The arrows live in this static library; its resources must be registered by hand.
    Q_INIT_RESOURCE(arrows);
}

namespace {

QString arrowImage(const char *name)
{
    static const bool registered = (initArrowResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral("url(:/widgets/%1.svg)").arg(QLatin1String(name));
}

}  // namespace

QString downArrowImage()
{
    return arrowImage("down");
}

QString upArrowImage()
{
    return arrowImage("up");
}
