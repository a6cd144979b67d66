/*
 * Reports success at once, since Linux has no console to attach.
 */
#include "platform/Console.h"

bool attachConsole()
{
    return true;
}
