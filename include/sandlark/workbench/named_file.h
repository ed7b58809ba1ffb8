// A file a person names on a command line or in Python (weights, say), read without trusting
// what it is: a link to /dev/zero would grow the reader without bound, a FIFO would hang it.
#pragma once

#include <cstddef>
#include <string>

// The whole file, if it is a regular file of at most `most_bytes`; otherwise std::invalid_argument
// with one line that starts with `named` (already fit to print) and says what is wrong.
std::string read_named_file(const std::string& path, std::size_t most_bytes,
                            const std::string& named);
