// The rules a controller's process lives by once its library is loaded: limits on memory, CPU
// time and output, and a system-call filter that lets it compute, allocate, read the clock and
// write to its captured stdout and stderr, nothing else.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sandbox {

struct Limits {
    std::size_t memory_bytes = 512u << 20;  // its data: heap and anonymous mappings
    unsigned cpu_seconds = 600;             // in all, a backstop behind the answer budget
    std::size_t output_bytes = 64u << 10;   // stdout and stderr together; writes past it fail
};

// Before the library is loaded: the limits, no core files, and no life beyond the match's
// process (`parent`). Returns false if the parent is already gone.
bool limit(const Limits& limits, pid_t parent);

// After: a refused system call stores its number in `forbidden_call` and ends the process.
// Returns false (and sets errno) if the filter cannot be installed.
bool lock_down(std::atomic<std::int32_t>& forbidden_call);

}  // namespace sandbox
