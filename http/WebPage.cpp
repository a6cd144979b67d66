#include "http/WebPage.h"

#include <QFile>

static void initHttpResources()
{
    // The page lives in a static library: without this reference the linker would drop
    // the resource's registration.
    Q_INIT_RESOURCE(http);
}

const QByteArray &webPageHtml()
{
    static const QByteArray page = [] {
        initHttpResources();
        QFile file(QStringLiteral(":/web/index.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return page;
}
