#include "platform/ConsoleLines.h"

#include <cstdio>
#include <stdexcept>

static void writeLine(FILE *stream, const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void cliOut(const std::string &line)
{
    writeLine(stdout, line);
}

void cliErr(const std::string &line)
{
    writeLine(stderr, line);
}

std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
