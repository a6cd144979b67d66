/*
 * Each report first becomes the status text and is signalled; notices and failures then raise
 * their own signal too.
 */
#include "mainwindow/results/StatusLine.h"

void StatusLine::set(const QString &text)
{
    text_ = text;
    emit statusChanged(text);
}

void StatusLine::notice(const QString &text)
{
    set(text);
    emit noticeRaised(text);
}

void StatusLine::failure(const QString &text)
{
    set(text);
    emit failureRaised(text);
}
