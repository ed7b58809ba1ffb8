#include "interrupt.h"

namespace python_module {

namespace py = pybind11;

std::atomic<bool> InterruptWatch::stopped{false};

namespace {

bool on_main_thread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

void set_stopped(int) {
    // Only what is safe in a signal handler: a lock-free store.
    InterruptWatch::stop_from_signal();
}

}  // namespace

void raise_keyboard_interrupt() {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

void InterruptWatch::stop_from_signal() {
    stopped.store(true);
}

InterruptWatch::InterruptWatch() {
    stopped.store(false);
    if (!on_main_thread()) return;
    // A process that ignores Ctrl-C (started in the background by a shell, or under nohup)
    // goes on ignoring it.
    if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = set_stopped;
    sigemptyset(&action.sa_mask);
    watching = sigaction(SIGINT, &action, &previous) == 0;
}

InterruptWatch::~InterruptWatch() {
    if (watching) sigaction(SIGINT, &previous, nullptr);
}

WorkerPool::Progress InterruptWatch::progress(py::object report) {
    if (report.is_none()) return {};
    return [this, report = std::move(report)](std::size_t done) {
        if (report_error) return;
        py::gil_scoped_acquire acquire;
        try {
            report(done);
        } catch (...) {
            report_error = std::current_exception();
            stop();
        }
    };
}

void InterruptWatch::rethrow_report_error() {
    if (report_error) std::rethrow_exception(report_error);
}

}  // namespace python_module
