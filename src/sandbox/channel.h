// What a match and its controller's process share: one page of memory, mapped by both. The
// match asks for an answer by bumping `request` and the process answers by setting `answered`
// to it; each waits on the other's word with a futex, so a round trip costs two wake-ups and
// no copy through the kernel.
#pragma once

#include <sandlark/controller.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sandbox {

// Where the process finds the channel among its descriptors.
inline constexpr int CHANNEL_DESCRIPTOR = 3;
// Where bubblewrap, which starts it, reports on the process it made; closed in the sandbox.
inline constexpr int INFO_DESCRIPTOR = 4;
// Where bubblewrap finds the sandbox's executable and the library, opened by the match.
inline constexpr int EXECUTABLE_DESCRIPTOR = 5;
inline constexpr int LIBRARY_DESCRIPTOR = 6;

enum class HostState : std::uint32_t {
    loading = 0,
    ready = 1,   // `text` holds the controller's name
    failed = 2,  // `text` says why the library cannot be used
};

// `state` and `text` come first, at fixed places, where the tests' hostile libraries write their
// own failure texts as any library could.
struct Channel {
    std::atomic<std::uint32_t> state{0};     // a HostState, set once by the process
    char text[256] = {};                     // untrusted: read with untrusted_text()
    std::atomic<std::uint32_t> started{0};   // set by the sandbox's first instruction
    std::atomic<std::uint32_t> request{0};   // bumped by the match for each answer it wants
    std::atomic<std::uint32_t> answered{0};  // the last request the process answered
    std::atomic<std::uint32_t> stop{0};      // set by the match at its end
    // Set while the match sleeps on `answered`: otherwise it is looking, and needs no wake-up.
    std::atomic<std::uint32_t> match_sleeping{0};
    std::atomic<std::int32_t> forbidden_call{-1};  // the system call the sandbox refused
    // Set when the process failed with its memory used up to the limit.
    std::atomic<std::uint32_t> out_of_memory{0};
    sandlark_observation observation{};
    sandlark_action action{};
};

static_assert(offsetof(Channel, text) == 4);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Futexes on the channel's words, across processes.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t value,
                      long timeout_nanoseconds);  // -1: no time limit
void wake(std::atomic<std::uint32_t>& word);

}  // namespace sandbox
