#pragma once
#include <future>
#include <string>

// An engine made on a thread of its own while the program does other things first. A
// command-line run that will recognise starts one before it builds its application object and
// reads its picture, which take about as long as the engine does; the holder that is to own
// it then takes it with EngineHolder::init(EngineStart *), which waits for what is left.
// An engine nobody took is waited for and destroyed with this object.
class EngineStart {
public:
    // The thread budget of every engine the program makes, started here or by its holder.
    static constexpr int kThreadCount = 4;

    EngineStart() = default;
    ~EngineStart();
    EngineStart(const EngineStart &) = delete;
    EngineStart &operator=(const EngineStart &) = delete;

    // Starts making an engine with kThreadCount threads, as EngineHolder::init() would. Does nothing when
    // one was started already or no thread could be started (init() then makes the engine).
    void begin();
    // Whether an engine was started and not yet taken.
    bool pending() const { return made_.valid(); }

    struct Made {
        void *handle = nullptr;  // null when the engine could not be made
        std::string lines;       // what its loading reported, for standard error
    };
    // Waits for the engine and hands it over; the caller owns the handle (OcrDestroy).
    Made take();

private:
    std::future<Made> made_;
};
