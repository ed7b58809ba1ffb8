#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "channel.h"

namespace sandbox {

void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t value,
                      long timeout_nanoseconds) {
    timespec timeout{timeout_nanoseconds / 1'000'000'000, timeout_nanoseconds % 1'000'000'000};
    // Shared between processes: not FUTEX_PRIVATE_FLAG. A wake-up, a time-out, a signal or a
    // word that already changed all return; the caller looks at the word again.
    syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT, value,
            timeout_nanoseconds < 0 ? nullptr : &timeout, nullptr, 0);
}

void wake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

}  // namespace sandbox
