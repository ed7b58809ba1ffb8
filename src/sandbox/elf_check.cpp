/*
 * Reads a library's ELF header, then its program header table, straight from the file, so that
 * none of the library's code runs before the answer. The first objection found becomes the
 * returned text, which the host sends on as its refusal. An empty string means no objection, and
 * also covers a file that cannot be read or is not 64-bit ELF; the host then goes on to dlopen.
 */
#include "elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace sandbox {

namespace {

// A descriptor, closed with its owner.
class File {
  public:
    explicit File(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd >= 0) close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A short read counts as failure, so a truncated file never yields a half-filled structure. A
    // failed open also ends here, as fd is then -1.
    bool read_at(void* into, std::size_t bytes, off_t offset) const {
        return fd >= 0 && pread(fd, into, bytes, offset) == static_cast<ssize_t>(bytes);
    }

  private:
    int fd;
};

}  // namespace

std::string unsafe_memory_request(const char* path) {
    const File file(path);
    Elf64_Ehdr header{};
    // The entry size must match because the table is read below as an array of Elf64_Phdr.
    if (!file.read_at(&header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return "";
    }
    // The loader would say "No such file or directory" of a file that is there.
    if (header.e_machine != EM_X86_64) {
        const char* machine = header.e_machine == EM_AARCH64 ? "aarch64"
                              : header.e_machine == EM_RISCV ? "RISC-V"
                              : header.e_machine == EM_PPC64 ? "POWER"
                              : header.e_machine == EM_S390  ? "s390x"
                                                             : nullptr;
        return std::string("is a shared library for another machine (") +
               (machine != nullptr ? machine : "ELF machine " + std::to_string(header.e_machine)) +
               "): this Sandlark runs x86-64 libraries";
    }
    // e_phnum has 16 bits, so a forged count allocates at most 65535 entries of 56 bytes, under 4
    // MB.
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!file.read_at(segments.data(), segments.size() * sizeof(Elf64_Phdr),
                      static_cast<off_t>(header.e_phoff))) {
        return "";  // the loader says what is wrong with it
    }
    // Without a GNU_STACK entry the loader gives the stack execute permission.
    bool stack_stated = false;
    for (const Elf64_Phdr& segment : segments) {
        // Flags 6 (read and write) and 5 (read and execute) pass; 7 is refused.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) && (segment.p_flags & PF_X)) {
            return "has a segment that is both writable and executable (code that writes code "
                   "is not allowed)";
        }
        if (segment.p_type == PT_GNU_STACK) {
            stack_stated = true;
            if (segment.p_flags & PF_X) return "asks for an executable stack (not allowed)";
        }
    }
    // Decided only after the loop, since the entry may stand anywhere in the table; an empty table
    // ends here too.
    if (!stack_stated) return "asks for an executable stack (it has no GNU_STACK entry)";
    return "";
}

}  // namespace sandbox
