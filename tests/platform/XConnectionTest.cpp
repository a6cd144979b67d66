#include "platform/XConnection.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

// DISPLAY as a case sets it, and as it was afterwards.
class DisplayVariable {
public:
    explicit DisplayVariable(const char *value) : had_(qEnvironmentVariableIsSet("DISPLAY")), old_(qgetenv("DISPLAY"))
    {
        if (value)
            qputenv("DISPLAY", value);
        else
            qunsetenv("DISPLAY");
    }
    ~DisplayVariable()
    {
        if (had_)
            qputenv("DISPLAY", old_);
        else
            qunsetenv("DISPLAY");
    }

private:
    bool had_;
    QByteArray old_;
};

// Displays no server answers: a number far beyond any socket of /tmp/.X11-unix.
TEST(XConnection, SaysWhyThereIsNoDisplay)
{
    struct Case {
        const char *display;  // DISPLAY, null for unset
        const char *name;     // the name asked for, null for DISPLAY's
        const char *opening;  // openXDisplay's reason
        const char *kept;     // XConnection's
    };
    const Case cases[] = {
        {nullptr, nullptr, "DISPLAY is not set", "no X11 display (DISPLAY is not set)"},
        {"", nullptr, "DISPLAY is not set", "no X11 display (DISPLAY is not set)"},
        {":9871", nullptr, "cannot open X11 display :9871", "cannot open X11 display :9871"},
        {nullptr, ":9872", "cannot open X11 display :9872", nullptr},
        {":9871", ":9872", "cannot open X11 display :9872", nullptr},
    };
    for (const Case &c : cases) {
        const DisplayVariable display(c.display);
        const QString where =
            QStringLiteral("DISPLAY=%1, name %2").arg(c.display ? c.display : "(unset)", c.name ? c.name : "(none)");
        QString why;
        EXPECT_EQ(openXDisplay(&why, c.name), nullptr) << where.toStdString();
        EXPECT_EQ(why, QString::fromLatin1(c.opening)) << where.toStdString();
        if (!c.kept)
            continue;
        XConnection connection;
        QString error;
        EXPECT_FALSE(connection.ensure(&error)) << where.toStdString();
        EXPECT_EQ(error, QString::fromLatin1(c.kept)) << where.toStdString();
        EXPECT_EQ(connection.display(), nullptr);
        EXPECT_FALSE(connection.usable());
    }
}

TEST(XConnection, KeepsTheFirstAnswer)
{
    XConnection connection;
    QString first, again;
    {
        const DisplayVariable none(nullptr);
        EXPECT_FALSE(connection.ensure(&first));
    }
    // Asked once: a display named later changes nothing, and no set-up runs.
    const DisplayVariable other(":9873");
    bool setUp = false;
    EXPECT_FALSE(connection.ensure(&again, [&setUp](Display *) {
        setUp = true;
        return QString();
    }));
    EXPECT_EQ(again, first);
    EXPECT_FALSE(setUp);
}

}  // namespace
