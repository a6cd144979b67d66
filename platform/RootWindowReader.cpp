#include "platform/RootWindowReader.h"

#include "platform/XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace {

// The first error the server sent this thread's connection since the last reset. Xlib's error
// handler (XErrorTrap's) is process-wide and would race with the toolkit's on the GUI thread;
// an extension hook is the connection's own, and runs on the thread that reads the reply.
thread_local int t_error = 0;

int recordError(Display *, xError *error, XExtCodes *, int *result)
{
    if (!t_error)
        t_error = error->errorCode ? error->errorCode : -1;
    *result = 0;
    // Handled: the process-wide handler is not called.
    return 1;
}

// Shared memory is only offered to a client on the server's own machine: a segment id means
// nothing (or another process's segment) on the other end of a network connection.
bool isLocal(Display *display)
{
    sockaddr_storage address;
    socklen_t length = sizeof address;
    return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
}

int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int bitsOf(unsigned long mask)
{
    int bits = 0;
    for (mask >>= shiftOf(mask); mask & 1; mask >>= 1)
        ++bits;
    return bits;
}

// One channel of a TrueColor pixel, spread to 0..255.
inline int channel(unsigned long pixel, unsigned long mask, int shift, int bits)
{
    const unsigned long value = (pixel & mask) >> shift;
    if (bits >= 8)
        return int(value >> (bits - 8));
    const unsigned long top = (1UL << bits) - 1;
    return top ? int(value * 255 / top) : 0;
}

// The layout Format_RGB32 has on this machine, but for the byte that Format_RGB32 requires to
// be 0xff: what a 24- or 32-bit TrueColor screen gives a little-endian client.
bool isNativeRgb32(const XImage *image)
{
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN && image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
           image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff &&
           image->bytes_per_line % 4 == 0;
}

void makeOpaque(uchar *bits, int width, int height, int bytesPerLine)
{
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + qsizetype(y) * bytesPerLine);
        for (int x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
}

// Any other TrueColor layout, pixel by pixel.
QImage convertedCopy(XImage *image)
{
    QImage out(image->width, image->height, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    const int rb = bitsOf(image->red_mask), gb = bitsOf(image->green_mask), bb = bitsOf(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            line[x] = qRgb(channel(p, image->red_mask, rs, rb), channel(p, image->green_mask, gs, gb),
                           channel(p, image->blue_mask, bs, bb));
        }
    }
    return out;
}

// The struct of a picture of area in shared memory, pixels not yet attached.
XImage *shmImage(Display *display, const QRect &area)
{
    const int screen = DefaultScreen(display);
    XShmSegmentInfo sizing;
    std::memset(&sizing, 0, sizeof sizing);
    return XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap,
                           nullptr, &sizing, unsigned(area.width()), unsigned(area.height()));
}

// An XImage's struct without its pixels, which a picture has taken over (or never had).
void destroyShell(XImage *image)
{
    image->data = nullptr;
    image->obdata = nullptr;
    XDestroyImage(image);
}

void freeXData(void *data)
{
    XFree(data);
}

}  // namespace

// A shared memory segment, attached in this process and (while attached is set) in the server.
struct RootWindowReader::Segment {
    XShmSegmentInfo info;
    size_t bytes = 0;
    bool attached = false;
    std::weak_ptr<RootWindowReader::State> owner;
};

struct RootWindowReader::State {
    std::mutex mutex;
    bool wantSharedMemory = true;
    XConnection connection;
    Display *display = nullptr;
    bool sharedMemory = false;
    // The segment of the last picture, once that picture is gone: it carries the next one.
    Segment *idle = nullptr;
    // A segment is being readied (prepare): a second one at the same time would only double
    // the faults it is there to spare.
    bool preparing = false;

    ~State()
    {
        if (idle)
            release(idle);
    }

    bool usable() const { return connection.usable(); }

    // Called with the mutex held.
    bool open(QString *error)
    {
        display = nullptr;
        if (!connection.ensure(error, [this](Display *opened) {
                if (XExtCodes *codes = XAddExtension(opened))
                    XESetError(opened, codes->extension, recordError);
                int major = 0, minor = 0;
                Bool pixmaps = False;
                sharedMemory =
                    wantSharedMemory && isLocal(opened) && XShmQueryVersion(opened, &major, &minor, &pixmaps);
                return QString();
            }))
            return false;
        display = connection.display();
        return true;
    }

    // A segment of at least bytes, attached on both sides: the idle one when it is big enough.
    // Null when the server will not share memory (then it is not asked again).
    Segment *takeSegment(size_t bytes)
    {
        if (idle) {
            Segment *segment = idle;
            idle = nullptr;
            if (segment->bytes >= bytes)
                return segment;
            release(segment);
        }
        return newSegment(bytes);
    }

    // A fresh segment of bytes, attached on both sides, its pages not yet touched.
    Segment *newSegment(size_t bytes)
    {
        auto *segment = new Segment;
        std::memset(&segment->info, 0, sizeof segment->info);
        segment->bytes = bytes;
        segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment->info.shmid < 0) {
            delete segment;
            return nullptr;
        }
        void *address = shmat(segment->info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(segment->info.shmid, IPC_RMID, nullptr);
            delete segment;
            return nullptr;
        }
        segment->info.shmaddr = static_cast<char *>(address);
        segment->info.readOnly = False;
        t_error = 0;
        XShmAttach(display, &segment->info);
        XSync(display, False);
        // Marked for removal at once: the segment goes when the last of the server and this
        // process lets go of it, even if this process dies first.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        segment->attached = !t_error && usable();
        if (!segment->attached) {
            // This server will not share memory with us (a container of its own, a remote end).
            sharedMemory = false;
            release(segment);
            return nullptr;
        }
        segment->owner = self;
        return segment;
    }

    // Keeps the segment for the next picture, unless one is kept already. Mutex held.
    void putBack(Segment *segment)
    {
        if (!idle && segment->attached && usable())
            idle = segment;
        else
            release(segment);
    }

    void release(Segment *segment)
    {
        if (segment->attached && usable())
            XShmDetach(display, &segment->info);
        if (usable())
            XFlush(display);
        shmdt(segment->info.shmaddr);
        delete segment;
    }

    std::weak_ptr<State> self;
};

void RootWindowReader::returnSegment(void *pointer)
{
    auto *segment = static_cast<Segment *>(pointer);
    if (std::shared_ptr<State> state = segment->owner.lock()) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->putBack(segment);
        return;
    }
    // The reader's connection has closed, and the server let go of the segment with it.
    shmdt(segment->info.shmaddr);
    delete segment;
}

RootWindowReader &RootWindowReader::shared()
{
    static RootWindowReader reader;
    return reader;
}

RootWindowReader::RootWindowReader(Route preferred) : state_(std::make_shared<State>())
{
    state_->wantSharedMemory = preferred == Route::SharedMemory;
    state_->self = state_;
}

RootWindowReader::~RootWindowReader() = default;

QSize RootWindowReader::rootSize(QString *error)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->open(error))
        return QSize();
    Display *d = state_->display;
    const int screen = DefaultScreen(d);
    return QSize(DisplayWidth(d, screen), DisplayHeight(d, screen));
}

void RootWindowReader::prepare(const QRect &wanted, Pace pace, const std::atomic<bool> *stop)
{
    State &s = *state_;
    Segment *segment = nullptr;
    QRect area;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.open(nullptr) || !s.sharedMemory || s.preparing)
            return;
        Display *d = s.display;
        const int screen = DefaultScreen(d);
        area = wanted & QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
        if (area.isEmpty())
            return;
        XImage *image = shmImage(d, area);
        if (!image)
            return;
        const size_t bytes = size_t(image->bytes_per_line) * unsigned(area.height());
        destroyShell(image);
        // Ready already. A segment of another size is not: the screen has changed size, and
        // the memory of the old one is given back.
        if (s.idle && s.idle->bytes == bytes)
            return;
        segment = s.newSegment(bytes);
        if (!segment)
            return;
        s.preparing = true;
    }

    // This side's pages, one write each, without the lock: this is the long part, and a grab
    // that comes meanwhile goes on with memory of its own rather than wait for it.
    const auto touch = [segment, stop] {
        const long pageSize = sysconf(_SC_PAGESIZE);
        const size_t page = size_t(pageSize > 0 ? pageSize : 4096);
        volatile char *bytes = segment->info.shmaddr;
        for (size_t at = 0; at < segment->bytes; at += page) {
            if (stop && (at / page) % 64 == 0 && stop->load())
                return;
            bytes[at] = 0;
        }
    };
    if (pace == Pace::WhenIdle) {
        // On a thread of its own at the lowest priority: a thread let down may not come back
        // up, and the parts that hold the lock must not wait for an idle machine, or a grab
        // would too. The lowest priority of the ordinary policy, not the idle policy: that one
        // may wait without end on a busy machine, and so would whoever stops it.
        std::thread toucher([&touch] {
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
            touch();
        });
        toucher.join();
    } else {
        touch();
    }

    std::lock_guard<std::mutex> lock(s.mutex);
    s.preparing = false;
    if (!s.usable() || (stop && stop->load())) {
        s.release(segment);
        return;
    }
    // The server's pages: it reads the area into the segment once.
    Display *d = s.display;
    if (XImage *image = shmImage(d, area)) {
        image->data = segment->info.shmaddr;
        image->obdata = reinterpret_cast<char *>(&segment->info);
        t_error = 0;
        XShmGetImage(d, RootWindow(d, DefaultScreen(d)), image, area.x(), area.y(), AllPlanes);
        destroyShell(image);
    }
    if (s.idle) {
        s.release(s.idle);
        s.idle = nullptr;
    }
    s.putBack(segment);
}

QImage RootWindowReader::read(const QRect &wanted, QString *error, Route *route)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    std::lock_guard<std::mutex> lock(state_->mutex);
    State &s = *state_;
    if (!s.open(error))
        return QImage();
    Display *d = s.display;
    const int screen = DefaultScreen(d);
    const QRect area = wanted & QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
    if (area.isEmpty())
        return fail(QStringLiteral("the area lies outside the X screen"));
    Visual *visual = DefaultVisual(d, screen);
    if (visual->c_class != TrueColor)
        return fail(QStringLiteral("the X screen has no TrueColor visual"));
    const Window root = RootWindow(d, screen);
    const unsigned width = unsigned(area.width()), height = unsigned(area.height());

    if (s.sharedMemory) {
        XImage *image = shmImage(d, area);
        Segment *segment = image ? s.takeSegment(size_t(image->bytes_per_line) * height) : nullptr;
        if (segment) {
            image->data = segment->info.shmaddr;
            image->obdata = reinterpret_cast<char *>(&segment->info);
            t_error = 0;
            if (XShmGetImage(d, root, image, area.x(), area.y(), AllPlanes) && !t_error) {
                if (route)
                    *route = Route::SharedMemory;
                if (isNativeRgb32(image)) {
                    auto *bits = reinterpret_cast<uchar *>(image->data);
                    makeOpaque(bits, int(width), int(height), image->bytes_per_line);
                    const QImage picture(bits, int(width), int(height), image->bytes_per_line, QImage::Format_RGB32,
                                         returnSegment, segment);
                    destroyShell(image);
                    return picture;
                }
                QImage picture = convertedCopy(image);
                destroyShell(image);
                s.putBack(segment);
                return picture.isNull() ? fail(QStringLiteral("not enough memory for the screen's picture")) : picture;
            }
            s.putBack(segment);
        }
        if (image)
            destroyShell(image);
        if (!s.usable())
            return fail(XConnection::lostText());
    }

    t_error = 0;
    XImage *image = XGetImage(d, root, area.x(), area.y(), width, height, AllPlanes, ZPixmap);
    if (!image || t_error) {
        if (image)
            XDestroyImage(image);
        return fail(s.usable() ? QStringLiteral("the X server returned no picture") : XConnection::lostText());
    }
    if (route)
        *route = Route::Plain;
    if (isNativeRgb32(image)) {
        auto *bits = reinterpret_cast<uchar *>(image->data);
        makeOpaque(bits, int(width), int(height), image->bytes_per_line);
        const QImage picture(bits, int(width), int(height), image->bytes_per_line, QImage::Format_RGB32, freeXData,
                             bits);
        destroyShell(image);
        return picture;
    }
    QImage picture = convertedCopy(image);
    XDestroyImage(image);
    return picture.isNull() ? fail(QStringLiteral("not enough memory for the screen's picture")) : picture;
}
