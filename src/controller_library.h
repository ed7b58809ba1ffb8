// Controllers named by their users: a built-in name ("dummy_shooter") or the path of a shared
// library that exports `sandlark_get_controller` (include/sandlark/controller.h).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "controllers.h"

// A controller that cannot be used, with one line saying why.
class ControllerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct NamedController {
    std::string name;     // the built-in's name or the library's own, for reports
    Controller function;  // keeps its library loaded as long as a copy lives; safe to share
                          // between threads when the library's act() is
};

// A name with a '/' or ending in ".so" is a library path; anything else a built-in name.
// Throws ControllerError for an unknown name, a missing file, a file that is not a loadable
// shared library, a library without the function, or one built for another ABI version.
NamedController load_controller(std::string_view name_or_path);
