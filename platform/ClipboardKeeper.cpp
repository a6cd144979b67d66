/*
 * Keeps text or an image pasteable after the program ends, on X11. handOver() forks a detached
 * keeper process that opens its own X connection, claims CLIPBOARD with a server timestamp and
 * tells the parent over a pipe whether the claim held. The keeper's SelectionServer then answers
 * TARGETS, TIMESTAMP and each offered target, sending large offers in INCR chunks paced by the
 * requestor's property deletions. It serves until another client takes the clipboard, the X
 * connection is lost or the given seconds pass. keepOwnClipboard() hands over whatever this
 * process's Qt clipboard currently holds.
 */
#include "platform/ClipboardKeeper.h"

#include "platform/QuitSignals.h"
#include "platform/XConnection.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Several offers may share the same bytes under different targets, as keepText() does.
struct Offer {
    std::string target;  // what a paster asks for
    std::string type;    // the property type written back
    std::vector<unsigned char> bytes;
};

// One INCR transfer in progress: the requestor deletes the property, we write the next chunk.
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    // Points into the server's offers_, which is filled only in the constructor, so the pointer
    // stays valid.
    const Offer *offer;
    // Bytes already sent to the requestor.
    size_t offset;
};

// Installed only in the keeper.
int ignoreXError(Display *, XErrorEvent *)
{
    // A requestor window may vanish mid-transfer; that must not end the keeper.
    return 0;
}

// _exit skips atexit handlers and static destructors inherited from the parent.
int exitOnIoError(Display *)
{
    // The X server went away: nobody can paste any more.
    _exit(0);
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock, so the serving deadline is not moved by changes to the wall clock.
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A server timestamp, as ICCCM asks owners not to claim selections with CurrentTime.
Time serverTime(Display *dpy, Window window)
{
    // Appending zero bytes leaves the property unchanged but still produces a PropertyNotify that
    // carries the server's time.
    const Atom stamp = XInternAtom(dpy, "KARVO_TIMESTAMP", False);
    XSelectInput(dpy, window, PropertyChangeMask);
    unsigned char dummy = 0;
    XChangeProperty(dpy, window, stamp, XA_STRING, 8, PropModeAppend, &dummy, 0);
    XEvent ev;
    for (;;) {
        // Events read before the stamp are discarded; the window owns nothing yet, so no request
        // can be lost.
        XNextEvent(dpy, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.atom == stamp)
            return ev.xproperty.time;
    }
}

class SelectionServer {
public:
    SelectionServer(Display *dpy, std::vector<Offer> offers) : dpy_(dpy), offers_(std::move(offers))
    {
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        timestampAtom_ = XInternAtom(dpy_, "TIMESTAMP", False);
        incr_ = XInternAtom(dpy_, "INCR", False);
        for (const Offer &offer : offers_) {
            targetAtoms_.push_back(XInternAtom(dpy_, offer.target.c_str(), False));
            typeAtoms_.push_back(XInternAtom(dpy_, offer.type.c_str(), False));
        }
        // Nonzero only when the server supports big requests; else the base limit applies.
        long maxUnits = XExtendedMaxRequestSize(dpy_);
        if (maxUnits == 0)
            maxUnits = XMaxRequestSize(dpy_);
        // Stay well below the request limit (units of 4 bytes) to leave room for the header.
        chunk_ = std::min<size_t>(size_t(maxUnits) * 4 / 2, 256 * 1024);
        // Never mapped; it exists only to own the selection and receive its events.
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
    }

    bool claim()
    {
        // The same timestamp is returned to TIMESTAMP requests.
        ownedSince_ = serverTime(dpy_, window_);
        XSetSelectionOwner(dpy_, clipboard_, window_, ownedSince_);
        // XSetSelectionOwner reports nothing, so ownership is read back to see whether the claim
        // took.
        const bool ok = XGetSelectionOwner(dpy_, clipboard_) == window_;
        XFlush(dpy_);
        return ok;
    }

    void serve(double deadline)
    {
        const int fd = ConnectionNumber(dpy_);
        for (;;) {
            // Events Xlib has already buffered would not wake poll() on the socket, so the queue
            // is drained first.
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                // Another client took the clipboard; serving ends and the keeper exits.
                if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_)
                    return;
                if (ev.type == SelectionRequest)
                    answer(ev.xselectionrequest);
                else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete)
                    continueTransfer(ev.xproperty.window, ev.xproperty.atom);
            }
            XFlush(dpy_);
            const double left = deadline - monotonicSeconds();
            if (left <= 0)
                return;
            pollfd pfd{fd, POLLIN, 0};
            // Waits at most 60 s at a time; the extra millisecond keeps a wait such as 0.0004 s
            // from becoming 0 ms and spinning.
            const int ms = left > 60 ? 60000 : int(left * 1000) + 1;
            // An interrupted poll just loops; any other error ends serving.
            if (poll(&pfd, 1, ms) < 0 && errno != EINTR)
                return;
        }
    }

private:
    void answer(const XSelectionRequestEvent &req)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // A reply with no property refuses the request; it stays that way for other selections and
        // unknown targets.
        reply.property = None;
        // Obsolete clients leave the property unset and expect the target's name.
        const Atom property = req.property == None ? req.target : req.property;

        if (req.selection == clipboard_) {
            if (req.target == targets_) {
                // Format-32 data is passed to Xlib as longs, listing TARGETS, TIMESTAMP and every
                // offered target.
                std::vector<long> list{long(targets_), long(timestampAtom_)};
                for (Atom a : targetAtoms_)
                    list.push_back(long(a));
                XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(list.data()), int(list.size()));
                reply.property = property;
            } else if (req.target == timestampAtom_) {
                long stamp = long(ownedSince_);
                XChangeProperty(dpy_, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(&stamp), 1);
                reply.property = property;
            } else {
                for (size_t i = 0; i < offers_.size(); ++i) {
                    if (targetAtoms_[i] != req.target)
                        continue;
                    sendOffer(req.requestor, property, typeAtoms_[i], offers_[i]);
                    reply.property = property;
                    break;
                }
            }
        }
        // A reply goes out in every case, so no requestor is left waiting.
        XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
        XFlush(dpy_);
    }

    void sendOffer(Window requestor, Atom property, Atom type, const Offer &offer)
    {
        // Small enough for a single request: written whole.
        if (offer.bytes.size() <= chunk_) {
            XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace, offer.bytes.data(),
                            int(offer.bytes.size()));
            return;
        }
        // Deletions on the requestor's window drive the transfer, and an INCR property holding the
        // total size announces it.
        XSelectInput(dpy_, requestor, PropertyChangeMask);
        long size = long(offer.bytes.size());
        XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&size),
                        1);
        transfers_.push_back({requestor, property, type, &offer, 0});
    }

    void continueTransfer(Window window, Atom property)
    {
        for (size_t i = 0; i < transfers_.size(); ++i) {
            Transfer &t = transfers_[i];
            if (t.requestor != window || t.property != property)
                continue;
            // After the last full chunk offset equals the size, so n is 0: a 600 KiB offer with
            // 256 KiB chunks goes as 256, 256 and 88 KiB, then an empty write.
            const size_t left = t.offer->bytes.size() - t.offset;
            const size_t n = std::min(left, chunk_);
            // A zero-length write tells the requestor that the transfer is complete.
            XChangeProperty(dpy_, window, property, t.type, 8, PropModeReplace, t.offer->bytes.data() + t.offset,
                            int(n));
            t.offset += n;
            if (n == 0) {
                // The finished transfer's requestor is no longer watched.
                XSelectInput(dpy_, window, NoEventMask);
                transfers_.erase(transfers_.begin() + long(i));
            }
            XFlush(dpy_);
            return;
        }
    }

    Display *dpy_;
    std::vector<Offer> offers_;
    std::vector<Atom> targetAtoms_, typeAtoms_;
    std::vector<Transfer> transfers_;
    Atom clipboard_, targets_, timestampAtom_, incr_;
    Window window_ = 0;
    Time ownedSince_ = CurrentTime;
    size_t chunk_ = 0;
};

void closeInheritedFiles(int keep)
{
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        // Keep no pipe of the parent open: a reader waiting for the parent's output to end
        // must not wait for the keeper too.
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
    }
    const long maxFd = sysconf(_SC_OPEN_MAX);
    // Falls back to 1024 when the limit is unknown, and stops at 65536 so a huge limit does not
    // make the loop long.
    for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024) && fd < 65536; ++fd) {
        // keep is the pipe's write end, still needed to report the claim.
        if (fd != keep)
            close(fd);
    }
}

bool handOver(std::vector<Offer> offers, int seconds)
{
    // The keeper talks to the X server on a connection of its own, whatever Qt's platform: a
    // command that reads a file runs on the offscreen one and still leaves its text on the
    // clipboard. A display that cannot be opened is found out by the keeper, which says so.
    const char *display = std::getenv("DISPLAY");
    // Without DISPLAY there is nothing to connect to, so no keeper is started.
    if (!display || !*display)
        return false;
    const std::string displayName = display;

    // The keeper writes one byte through this pipe: 1 when it holds the clipboard, 0 otherwise.
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (child == 0) {
        // The parent's stop-on-signal handlers would keep the keeper from ending on one.
        QuitSignals::restoreDefaults();
        // Detach twice so the keeper is nobody's child to wait for and outlives our session.
        setsid();
        // The first child exits at once, so the parent's waitpid() returns quickly while the
        // grandchild serves.
        if (fork() != 0)
            _exit(0);
        closeInheritedFiles(ready[1]);
        XSetErrorHandler(ignoreXError);
        XSetIOErrorHandler(exitOnIoError);
        char ok = 0;
        Display *dpy = openXDisplay(nullptr, displayName.c_str());
        if (!dpy) {
            (void)!write(ready[1], &ok, 1);
            _exit(1);
        }
        SelectionServer server(dpy, std::move(offers));
        ok = server.claim() ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        close(ready[1]);
        if (ok)
            server.serve(monotonicSeconds() + seconds);
        _exit(0);
    }

    // With its own write end closed, the parent reads end of file if the keeper dies without
    // writing, and that counts as failure.
    close(ready[1]);
    int status = 0;
    // Reaps only the intermediate child, which ends right after the second fork.
    waitpid(child, &status, 0);
    char ok = 0;
    pollfd pfd{ready[0], POLLIN, 0};
    // Waits up to 5 s for the verdict; a timeout or an empty read leaves ok at 0.
    if (poll(&pfd, 1, 5000) > 0 && read(ready[0], &ok, 1) != 1)
        ok = 0;
    close(ready[0]);
    return ok == 1;
}

}  // namespace

bool ClipboardKeeper::keepText(const QString &text, int seconds)
{
    const QByteArray utf8 = text.toUtf8();
    // STRING carries Latin-1, while every other target carries UTF-8; TEXT is answered with type
    // UTF8_STRING.
    const QByteArray latin1 = text.toLatin1();
    const std::vector<unsigned char> u(utf8.begin(), utf8.end());
    const std::vector<unsigned char> l(latin1.begin(), latin1.end());
    return handOver({{"UTF8_STRING", "UTF8_STRING", u},
                     {"text/plain;charset=utf-8", "text/plain;charset=utf-8", u},
                     {"text/plain", "text/plain", u},
                     {"TEXT", "UTF8_STRING", u},
                     {"STRING", "STRING", l}},
                    seconds);
}

bool ClipboardKeeper::keepImage(const QImage &image, int seconds)
{
    if (image.isNull())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An image that cannot be encoded as PNG starts no keeper.
    if (!image.save(&buffer, "PNG"))
        return false;
    return handOver({{"image/png", "image/png", std::vector<unsigned char>(png.begin(), png.end())}}, seconds);
}

bool ClipboardKeeper::keepOwnClipboard(int seconds)
{
    // A process without a QGuiApplication has no clipboard to keep.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only content this process placed on the clipboard is handed over.
    if (!clipboard->ownsClipboard())
        return false;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return false;
    // Checked first, so data carrying both an image and text keeps the image.
    if (data->hasImage())
        return keepImage(qvariant_cast<QImage>(data->imageData()), seconds);
    if (data->hasText())
        return keepText(data->text(), seconds);
    return false;
}
