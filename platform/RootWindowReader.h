#pragma once
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

// Reads the pixels the X server shows on the root window of the default screen, on a
// connection of its own: the toolkit's connection is never touched, so a reader may work on
// any thread. A reader takes one request at a time (it locks); its pictures may go anywhere.
//
// Where the server offers shared memory (MIT-SHM) on a local connection, the server writes the
// pixels straight into a segment that then is the picture's own memory: no copy through the
// socket, none into the picture. Elsewhere (a remote display, a server or a container that
// refuses the segment) the pixels come through the connection.
//
// Fresh memory is dear: every page of it costs a fault in this process and another in the
// server's on its first touch, which for a picture of a 4K screen adds up to longer than the
// grab itself. So a reader keeps its connection open and the segment of its last picture
// attached on both sides: once that picture is gone, the segment carries the next one.
//
// The picture is QImage::Format_RGB32, opaque, in device pixels, whatever TrueColor visual the
// screen has.
class RootWindowReader {
public:
    enum class Route { SharedMemory, Plain };

    // The process's reader, connected to $DISPLAY on first use; what the screen grab uses.
    static RootWindowReader &shared();

    // A reader of its own. With Route::Plain, shared memory is not tried.
    explicit RootWindowReader(Route preferred = Route::SharedMemory);
    ~RootWindowReader();
    RootWindowReader(const RootWindowReader &) = delete;
    RootWindowReader &operator=(const RootWindowReader &) = delete;

    // The root window's size, or an empty size with *error set when there is no X server to
    // read (no DISPLAY, the connection refused or lost).
    QSize rootSize(QString *error = nullptr);

    // The pixels of area (root window coordinates; the part outside the root window is left
    // out). A null image, with *error set, when the server gives none. *route says how the
    // pixels came.
    QImage read(const QRect &area, QString *error = nullptr, Route *route = nullptr);

    // Readies the memory a read of area will take, while nobody waits for it: a segment of
    // that size, its pages touched on both sides (the server reads the area into it once),
    // kept for the next read. Nothing to do when the segment kept is of that size already; one
    // of another size (the screen has changed size) is given back. The reads meanwhile do not
    // wait for it. With Pace::WhenIdle this side's pages are touched at the lowest priority,
    // for a program that readies its first capture while nothing waits for it. Once *stop is
    // set, it gives up soon and readies nothing.
    enum class Pace { Now, WhenIdle };
    void prepare(const QRect &area, Pace pace = Pace::Now, const std::atomic<bool> *stop = nullptr);

private:
    struct State;
    struct Segment;
    // A picture's cleanup: its segment goes back to its reader, or away with the reader gone.
    static void returnSegment(void *segment);

    std::shared_ptr<State> state_;
};
