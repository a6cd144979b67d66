#include "platform/PrivateFiles.h"
#include "../support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(name(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(name(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

void writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(name(path).constData(), mode), 0);
}

// A folder holding a private file and, elsewhere, the user's own file the link may lead to
// (the dotfiles repository).
struct LinkedFile {
    QTemporaryDir dir;
    QString folder = dir.filePath("config");
    QString repo = dir.filePath("repo");
    QString path = folder + "/settings.ini";
    QString target = repo + "/settings.ini";
    LinkedFile()
    {
        QDir().mkpath(folder);
        QDir().mkpath(repo);
        ::chmod(name(folder).constData(), 0700);
        writeFile(target, "[General]\nkey=secret\n", 0640);
    }
    void link(const QString &to) const { ASSERT_EQ(::symlink(name(to).constData(), name(path).constData()), 0); }
};

}  // namespace

// A link the user set up is theirs to keep, as ssh treats its config; what another user could
// have planted is not followed. What each case leaves of the rule is said in the reason.
TEST(PrivateFiles, ALinkIsFollowedOnlyWhenTheUserSetItUp)
{
    struct Case {
        const char *what;
        std::function<void(LinkedFile &)> make;
        QString reason;  // empty: followed
        bool rootOnly = false;
    };
    const QList<Case> cases = {
        {"the user's link to their file", [](LinkedFile &s) { s.link(s.target); }, ""},
        {"a relative link", [](LinkedFile &s) { s.link("../repo/settings.ini"); }, ""},
        {"a link to a link to their file",
         [](LinkedFile &s) {
             ASSERT_EQ(::symlink(name(s.target).constData(), name(s.repo + "/current").constData()), 0);
             s.link(s.repo + "/current");
         },
         ""},
        {"a folder its group can write to",
         [](LinkedFile &s) {
             s.link(s.target);
             ::chmod(name(s.folder).constData(), 0770);
         },
         "is a symbolic link in a folder others can write to"},
        {"a folder anyone can write to",
         [](LinkedFile &s) {
             s.link(s.target);
             ::chmod(name(s.folder).constData(), 01777);
         },
         "is a symbolic link in a folder others can write to"},
        {"a link that leads nowhere", [](LinkedFile &s) { s.link(s.repo + "/gone.ini"); },
         "is a symbolic link that leads nowhere"},
        {"a link to a folder", [](LinkedFile &s) { s.link(s.repo); },
         "is a symbolic link to something other than a regular file"},
        {"a link to a FIFO",
         [](LinkedFile &s) {
             ASSERT_EQ(::mkfifo(name(s.repo + "/fifo").constData(), 0600), 0);
             s.link(s.repo + "/fifo");
         },
         "is a symbolic link to something other than a regular file"},
        {"a link of another user",
         [](LinkedFile &s) {
             s.link(s.target);
             ASSERT_EQ(::lchown(name(s.path).constData(), 65534, 65534), 0);
         },
         "is a symbolic link of another user", true},
        {"a link to another user's file",
         [](LinkedFile &s) {
             s.link(s.target);
             ASSERT_EQ(::chown(name(s.target).constData(), 65534, 65534), 0);
         },
         "is a symbolic link to a file of another user", true},
        {"a folder of another user",
         [](LinkedFile &s) {
             s.link(s.target);
             ASSERT_EQ(::chown(name(s.folder).constData(), 65534, 65534), 0);
         },
         "is a symbolic link in a folder of another user", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::geteuid() != 0)
            continue;
        LinkedFile s;
        c.make(s);
        QString reason;
        const QString target = followedLinkTarget(s.path, &reason);
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(target.isEmpty()) << target.toStdString();
            EXPECT_EQ(reason, c.reason);
            EXPECT_EQ(inspectPrivateFile(s.path), PrivateFileKind::Link);
            QFile file;
            EXPECT_EQ(openPrivateFile(file, s.path), PrivateFileKind::Link);
            continue;
        }
        EXPECT_EQ(target, s.target);
        EXPECT_EQ(inspectPrivateFile(s.path), PrivateFileKind::FollowedLink);
        QFile file;
        ASSERT_EQ(openPrivateFile(file, s.path), PrivateFileKind::Regular);
        EXPECT_EQ(file.readAll(), QByteArray("[General]\nkey=secret\n"));
    }
}

// Tightening a folder makes it look private, and a link in it then passes for one the user
// set up; so a folder that others could write to is judged as it was found. Its links are set
// aside as it is tightened, whoever seems to have made them, and what they lead to is not
// touched; its files stay. A folder others could only read had nothing put in it by them.
TEST(PrivateFiles, AFolderFoundOpenHasItsLinksSetAsideAsItIsTightened)
{
    struct Case {
        mode_t found;
        bool setAside;
    };
    for (const Case &c : {Case{0777, true}, Case{01777, true}, Case{0730, true}, Case{0702, true}, Case{0755, false},
                          Case{0700, false}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.found);
        LinkedFile s;
        s.link(s.target);
        writeFile(s.folder + "/notes.txt", "kept", 0600);
        ASSERT_EQ(::chmod(name(s.folder).constData(), c.found), 0);

        testing::internal::CaptureStderr();
        ASSERT_TRUE(makePrivatePath(s.folder));
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_EQ(modeOf(s.folder), c.found & 07700);
        EXPECT_EQ(fileBytes(s.target), QByteArray("[General]\nkey=secret\n"));
        EXPECT_EQ(modeOf(s.target), 0640u);
        EXPECT_EQ(fileBytes(s.folder + "/notes.txt"), QByteArray("kept"));
        const QStringList aside = QDir(s.folder).entryList({"settings.broken_*.ini"}, QDir::AllEntries | QDir::System);
        if (!c.setAside) {
            EXPECT_EQ(followedLinkTarget(s.path), s.target);
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(inspectPrivateFile(s.path), PrivateFileKind::Missing);
        ASSERT_EQ(aside.size(), 1);
        const QString moved = s.folder + "/" + aside.first();
        EXPECT_TRUE(isLink(moved));
        EXPECT_EQ(QFile::symLinkTarget(moved), s.target);
        EXPECT_EQ(said, "[files] " + s.path.toStdString() +
                            " is a symbolic link in a folder others could write to; set aside as " +
                            moved.toStdString() + "\n");
    }
}

// Through a link the user set up, the file is theirs as it stands: rewritten where it is,
// never re-moded, and the link stays.
TEST(PrivateFiles, WhatAFollowedLinkLeadsToIsWrittenInPlaceAndKeepsItsMode)
{
    LinkedFile s;
    s.link("../repo/settings.ini");
    EXPECT_TRUE(clearPathForPrivateFile(s.path, "settings"));
    EXPECT_EQ(modeOf(s.target), 0640u);
    const mode_t previous = ::umask(0);
    const bool written = writePrivateFile(s.path, "[General]\nkey=new\n");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_TRUE(isLink(s.path));
    EXPECT_EQ(fileBytes(s.target), QByteArray("[General]\nkey=new\n"));
    EXPECT_EQ(modeOf(s.target), 0640u);
    EXPECT_EQ(QDir(s.repo).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"settings.ini"});
    EXPECT_EQ(QDir(s.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"settings.ini"});

    // A link that is not followed is replaced by a private file of the program's own, and
    // what it led to is left alone.
    LinkedFile planted;
    planted.link(planted.target);
    ASSERT_EQ(::chmod(name(planted.folder).constData(), 0777), 0);
    ASSERT_TRUE(writePrivateFile(planted.path, "mine"));
    EXPECT_FALSE(isLink(planted.path));
    EXPECT_EQ(modeOf(planted.path), 0600u);
    EXPECT_EQ(fileBytes(planted.target), QByteArray("[General]\nkey=secret\n"));
}

// One of the program's own folders made first by another user (in a parent others can write
// to) would let them read or replace what is kept there. A folder the user chose is theirs to
// share. Only root can make another user's folder here.
TEST(PrivateFiles, AProgramFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    QTemporaryDir dir;
    const QString open = dir.filePath("config");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(name(open).constData(), 01777), 0);
    const QString theirs = open + "/Vellant";
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(name(theirs).constData(), 0777), 0);
    ASSERT_EQ(::chown(name(theirs).constData(), 65534, 65534), 0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(makePrivatePath(theirs));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[files] " + theirs.toStdString() +
                        " belongs to another user, who could read or replace what is kept there; not used\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(modeOf(theirs), 0777u) << "another user's folder was changed";

    EXPECT_TRUE(makePrivatePath(theirs, ExistingFolder::KeepMode));
    EXPECT_EQ(modeOf(theirs), 0777u);
}
