// Each case runs in a child process of its own: the handlers and the recorded signal belong to
// the whole process and cannot be undone.
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a child; returns its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t pid = fork();
    // In the child, body's result becomes the exit status through _exit, which skips the atexit
    // handlers and static destructors of the test program the child inherited.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // Blocks until that one child ends, so each case is finished before the next starts.
    waitpid(pid, &status, 0);
    return status;
}

int exitCode(int status)
{
    // A child ended by a signal has no exit code; -1 then matches none of the codes the bodies
    // return (0, or 10 to 18 for each failed check).
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(QuitSignals, EachSignalIsRecordedInsteadOfEndingTheProcess)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const int status = inChild([signal] {
            QuitSignals::install();
            if (QuitSignals::requested() != 0)
                return 10;
            std::raise(signal);
            // Raise returns normally here, so the process survived the signal; requested must give
            // that exact signal number back.
            return QuitSignals::requested() == signal ? 0 : 11;
        });
        EXPECT_EQ(exitCode(status), 0) << QuitSignals::name(signal);
    }
}

TEST(QuitSignals, TheEventLoopLearnsOfItOnce)
{
    const int status = inChild([] {
        int argc = 1;
        char name[] = "quit_signals_test";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QuitSignals::install();
        int calls = 0, seen = 0;
        QObject context;
        QuitSignals::watch(&context, [&](int signal) {
            ++calls;
            seen = signal;
            // Give a second delivery the chance to come before the loop ends.
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
        });
        // Raised from inside the running loop; the 20-second exit with 3 turns a lost delivery
        // into a failure instead of a hang.
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
        if (app.exec() != 0)
            return 12;
        // A second call within the 100 ms before quit would make calls 2 and fail with 13.
        return calls == 1 && seen == SIGTERM ? 0 : 13;
    });
    EXPECT_EQ(exitCode(status), 0);
}

TEST(QuitSignals, ARequestMadeBeforeTheWatchIsDeliveredToo)
{
    const int status = inChild([] {
        int argc = 1;
        char name[] = "quit_signals_test";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QuitSignals::install();
        // Raised before any watch exists, so the handler can only record it for watch to deliver
        // later.
        std::raise(SIGHUP);
        QObject context;
        QuitSignals::watch(&context, [](int signal) { QCoreApplication::exit(signal == SIGHUP ? 0 : 14); });
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(15); });
        return app.exec();
    });
    EXPECT_EQ(exitCode(status), 0);
}

TEST(QuitSignals, ASecondSignalEndsTheProcessAtOnce)
{
    const int status = inChild([] {
        QuitSignals::install();
        std::raise(SIGTERM);
        // The first signal is only recorded; this second one ends the process, so 16 is never
        // returned.
        std::raise(SIGINT);
        return 16;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << exitCode(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(QuitSignals, ASignalIgnoredFromTheStartStaysIgnored)
{
    // As under nohup.
    const int status = inChild([] {
        std::signal(SIGHUP, SIG_IGN);
        QuitSignals::install();
        std::raise(SIGHUP);
        // SIGHUP was ignored before install, so nothing is recorded.
        return QuitSignals::requested() == 0 ? 0 : 17;
    });
    EXPECT_EQ(exitCode(status), 0);
}

TEST(QuitSignals, AForkedChildGetsTheDefaultActionsBack)
{
    const int status = inChild([] {
        QuitSignals::install();
        QuitSignals::restoreDefaults();
        // With the defaults back, SIGTERM kills the child instead of being recorded.
        std::raise(SIGTERM);
        return 18;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
