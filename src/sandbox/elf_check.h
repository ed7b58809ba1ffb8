// What a controller library asks of memory, read from its ELF headers before it is loaded: a
// segment both writable and executable, or an executable stack, would let it run code that it
// wrote while running, which the sandbox never allows.
#pragma once

#include <string>

namespace sandbox {

// Why the library may not be loaded ("has a segment that is writable and executable"), or
// nothing. A file that is no 64-bit ELF file is left for the loader to refuse.
std::string unsafe_memory_request(const char* path);

}  // namespace sandbox
