#pragma once
#include <QByteArray>
#include <QString>

// A new file in a folder, for content that takes its real name (by link or rename) only once
// it is complete.
//
// Where the file system allows, the file has no name at all until then (O_TMPFILE): whatever
// ends the process, SIGKILL or a power cut included, leaves nothing behind in the folder.
// Elsewhere it gets a hidden random name beside its real one (".NAME.XXXXXXXX.tmp"), made
// with O_EXCL so that nothing already there (a link least of all) is opened, readable by its
// owner alone until it is named, and locked (flock) for as long as it is open. A run that was
// killed leaves such a file behind; the next file made for the same NAME in that folder
// removes every one of them that nobody holds locked any more.
class HiddenTempFile {
public:
    HiddenTempFile() = default;
    ~HiddenTempFile() { discard(); }
    HiddenTempFile(const HiddenTempFile &) = delete;
    HiddenTempFile &operator=(const HiddenTempFile &) = delete;
    HiddenTempFile(HiddenTempFile &&other) noexcept;
    HiddenTempFile &operator=(HiddenTempFile &&other) noexcept;

    // A new file for NAME in folder, that will have the given mode, less what the umask
    // takes, once it is named (setFinalMode() says otherwise). Unnamed where possible, else
    // named as above. On failure fd() is -1 and error() the errno (EEXIST: no free name).
    static HiddenTempFile create(const QString &folder, const QString &name, int mode);
    // Always the named form; what create() falls back to.
    static HiddenTempFile createNamed(const QString &folder, const QString &name, int mode);

    // The mode the file takes with its name, exactly, whatever the umask.
    void setFinalMode(int mode) { finalMode_ = mode; }

    int fd() const { return fd_; }
    int error() const { return error_; }
    bool isUnnamed() const { return fd_ >= 0 && path_.isEmpty(); }
    // Its hidden name, encoded for the file calls; empty when unnamed.
    const QByteArray &path() const { return path_; }

    // Gives the file the name target, which must be free: 0, or the errno (EEXIST when
    // target is taken; the file can then be given another name). A named file loses its
    // hidden name.
    int linkAs(const QByteArray &target);
    // Puts the file in place of whatever is at target (a link there included, which is
    // replaced): 0 or the errno.
    int renameOver(const QByteArray &target);

    // Closes the file once it has its name; the descriptor belongs to the caller from then
    // on (-1 when there is none).
    int release();
    // Closes it and removes its hidden name, if it still has one.
    void discard();

private:
    int fd_ = -1;
    QByteArray path_;
    QByteArray folder_;
    QString name_;
    int finalMode_ = 0600;
    int error_ = 0;
};

// Removes what killed runs left in folder for NAME: regular files of this user named
// ".NAME.XXXXXXXX.tmp" (eight hex digits) that no live writer holds locked. What else looks
// like one (another length, a link, another user's file) is left alone. The number removed.
int removeLeftoverTempFiles(const QString &folder, const QString &name);
