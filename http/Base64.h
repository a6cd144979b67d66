#pragma once
#include <QByteArray>

// Standard Base64 (alphabet with "+" and "/", "=" padding, no line breaks).
QByteArray base64Encode(const QByteArray &bytes);
