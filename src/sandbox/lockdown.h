// The rules a controller's process lives by, in two steps. Before its library is loaded: limits
// on memory, CPU time and output, and a first system-call filter under which the library's
// constructors run (they may read files and start threads, but not write, connect, start
// programs, signal or trace other processes, or map new code). Once it is loaded: a second
// filter that leaves it only computing, allocating, reading the clock and writing to its captured
// stdout and stderr. Both filters bind every thread of the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sandbox {

struct Channel;

// Threads a library may start besides its process's own, while it loads.
inline constexpr unsigned THREADS_ALLOWED = 8;

struct Limits {
    std::size_t memory_bytes = 0;  // its whole address space, shared mappings included: the match's
    unsigned cpu_seconds = 600;    // in all, a backstop behind the answer budget
    std::size_t output_bytes = 64u << 10;  // stdout and stderr together; writes past it fail
};

// The limits, no core files, and no life beyond the process that started it (`parent`, or 0
// when that is outside its PID namespace, which its namespaces give it). Returns false if the
// parent is already gone.
bool limit(const Limits& limits, pid_t parent);

// Out of its caller's session (no controlling terminal: /dev/tty is no one's), with no
// capabilities left, even as root, and no_new_privs: what holds without namespaces too. False if
// the capabilities cannot be dropped.
bool give_up_privileges();

// A process that crashes with its memory used up to the limit says so in `out_of_memory`.
void report_memory_exhaustion(const Limits& limits, std::atomic<std::uint32_t>& out_of_memory);

// The first filter. A refused system call stores its number in the channel's `forbidden_call`
// and ends the process. Returns false (and sets errno) if the filter cannot be installed.
bool confine_loading(Channel& channel);

// The second filter, on top of the first.
bool lock_down(const Channel& channel);

}  // namespace sandbox
