/*
 * Reads a whole regular file into a string, up to a size limit, through a single descriptor, so
 * that the file fstat checks is the very one read, and turns each failure it detects into a
 * std::invalid_argument whose message starts with `named`.
 */
#include "sandlark/workbench/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Closes its descriptor on each way out, throws included; a copy would close the same number
// twice.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

}  // namespace

std::string read_named_file(const std::string& path, std::size_t most_bytes,
                            const std::string& named) {
    // Reads errno when called, so call it straight after the call that failed.
    const auto unreadable = [&named] {
        return std::invalid_argument(named + ": cannot be read (" + std::strerror(errno) + ")");
    };
    // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) throw unreadable();
    struct stat about {};
    if (fstat(file.fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        throw std::invalid_argument(named + ": not a regular file");
    }
    const std::invalid_argument too_large(named + ": larger than " +
                                          std::to_string(most_bytes >> 10) + " KiB");
    if (static_cast<std::size_t>(about.st_size) > most_bytes) throw too_large;
    // At most one byte beyond the limit, should the file grow while it is read.
    std::string bytes(most_bytes + 1, '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = read(file.fd, bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw unreadable();
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    // With a limit of 10 bytes the buffer holds 11: ten bytes read pass, eleven throw.
    if (have > most_bytes) throw too_large;
    bytes.resize(have);
    return bytes;
}
