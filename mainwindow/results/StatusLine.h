#pragma once
#include <QObject>
#include <QString>

// What the window's parts say about their work. A status text goes to the window's hidden
// status label; a notice must be seen (the status bar shows it for a while); a failure stays
// until the next job or result: the editor keeps its old text, which must not pass for the
// answer of this request.
class StatusLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void set(const QString &text);
    void notice(const QString &text);
    void failure(const QString &text);
    // The last status text said.
    QString text() const { return text_; }

signals:
    void statusChanged(const QString &text);
    void noticeRaised(const QString &text);
    void failureRaised(const QString &text);

private:
    QString text_;
};
