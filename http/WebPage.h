#pragma once
#include <QByteArray>

// The built-in single-page client, loaded once from the resources; identical bytes on
// every call.
const QByteArray &webPageHtml();
