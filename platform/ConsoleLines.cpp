#include "platform/ConsoleLines.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace {

std::atomic<bool> outputLost{false};

// False when the stream refused the line (errno then says why).
bool writeLine(FILE *stream, const std::string &line)
{
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

void markOutputLost(int error)
{
    if (outputLost.exchange(true))
        return;
    const std::string reason = error != 0 ? std::strerror(error) : "write error";
    writeLine(stderr, "[error] cannot write to standard output: " + reason);
}

}  // namespace

void cliOut(const std::string &line)
{
    if (outputLost)
        return;
    if (!writeLine(stdout, line))
        markOutputLost(errno);
}

void cliErr(const std::string &line)
{
    writeLine(stderr, line);
}

bool standardOutputLost()
{
    return outputLost;
}

void holdClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number: this one, as the ones below it are open.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd)
            ::close(held);
    }
}

void reportBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

int exitCodeWithOutput(int code)
{
    // Lines written by other means (the usage text, the engine's loading lines) are checked
    // here, on their last flush.
    errno = 0;
    if (!outputLost && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        markOutputLost(errno);
    return outputLost && code == 0 ? 1 : code;
}

std::string currentExceptionText()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        // Said in words: "std::bad_alloc" tells a user nothing.
        return "out of memory";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
