#pragma once
#include <QString>
#include <QtGlobal>

// Hotkey texts: lower-case words joined by "+", modifiers in the order "ctrl", "alt", "shift",
// "win", then the key (a letter, a digit or "f1" to "f12"); "无", empty or blank means none.

// Turns a hotkey text into modifier bits (always with the no-repeat bit) and a key code, with
// the values of GlobalHotkeys. False when the text names no usable combination: none at all,
// modifiers only, an unknown word, or an F key outside F1..F12. A later key word replaces an
// earlier one.
bool parseHotkey(const QString &text, quint32 &modifiers, quint32 &keyCode);

// The text a hotkey row shows: "未设置" for none, else the trimmed text.
QString hotkeyDisplayText(const QString &text);

// True when the text means "no hotkey" (empty, blank or "无").
bool isNoHotkey(const QString &text);
