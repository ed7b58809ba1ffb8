// Ctrl-C while native code plays matches. Python's own handler raises KeyboardInterrupt only
// when Python runs again, which would be at the end of the run; while a watch lives on the main
// thread, SIGINT instead sets a flag the matches look at every frame, so that a run stops
// within a frame, and the handler Python had is put back when the watch ends.
#pragma once

#include <pybind11/pybind11.h>
#include <signal.h>

#include <atomic>
#include <exception>
#include <functional>

#include "sandlark/workbench/worker_pool.h"

namespace python_module {

// Work of at most this many frames is quick enough to leave Ctrl-C to Python's own handler
// (which acts once it ends): a watch costs more than such work.
inline constexpr std::size_t FRAMES_UNWATCHED = 2048;

// Raises KeyboardInterrupt, as Python's own handler would have.
[[noreturn]] void raise_keyboard_interrupt();

class InterruptWatch {
  public:
    InterruptWatch();  // watches only where called on the main thread
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // What the matches look at: set by Ctrl-C, or by stop().
    const std::atomic<bool>* flag() const { return &stopped; }
    void stop() { stopped.store(true); }
    static void stop_from_signal();
    bool interrupted() const { return stopped.load(); }

    // A progress callback for the pool that calls `report(done)` with the GIL held; an error
    // it raises stops the run and is kept for rethrow_report_error().
    WorkerPool::Progress progress(pybind11::object report);
    void rethrow_report_error();

  private:
    static std::atomic<bool> stopped;
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
    bool watching = false;
    struct sigaction previous {};
    std::exception_ptr report_error;
};

}  // namespace python_module
