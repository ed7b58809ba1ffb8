// Controllers named by their users: a built-in name ("dummy_shooter", "champion"), the path of a
// policy's weights file (ending in ".weights", as training writes them), or the path of a shared
// library that exports `sandlark_get_controller` or `sandlark_get_controller_v2`
// (include/sandlark/controller.h). A library runs in a sandboxed process of its own for each
// match side, never in the caller's; weights are data, played in the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sandlark/game/controller.h"
#include "sandlark/sandbox/controller_process.h"

// A controller that cannot be used, with one line saying why.
class ControllerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A name ending in ".weights" is a weights file; one with a '/' or ending in ".so" a library path;
// anything else a built-in name. Throws ControllerError for an unknown name, a missing file,
// weights that are not the policy's number of finite numbers, a file that is not a loadable
// shared library, a library without the function, or one built for another ABI version.
NamedController load_controller(std::string_view name_or_path,
                                const SandboxSettings& settings = {});

// A tournament's entrants must be told apart in its standings: throws ControllerError naming the
// first two of `given` (what was asked for, in order) whose controllers share a name, such as a
// library that calls itself after a built-in. `names` are the controllers' names, in that order.
void check_distinct_names(const std::vector<std::string>& given,
                          const std::vector<std::string>& names);
