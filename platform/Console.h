#pragma once

// On Linux a program's standard streams are always those its caller connected, so there is
// no console to attach to or allocate; the call exists for the modes that expect one.
bool attachConsole();
