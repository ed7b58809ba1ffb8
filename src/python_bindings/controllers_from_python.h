// Controllers as Python names them: built-in names, library paths, sandlark.Policy objects.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "sandlark/sandbox/controller_process.h"
#include "sandlark/workbench/controller_library.h"

namespace python_module {

namespace py = pybind11;

// A built-in or a library; ValueError with the reason if it cannot be used.
NamedController load_named(const std::string& name, const SandboxSettings& settings = {});

// A controller played without Python: a built-in name, a library path (a str or a path object)
// or a sandlark.Policy. None if `spec` is none of these; ValueError starting with `which` if it
// names one that cannot be used.
std::optional<NamedController> native_controller(py::handle spec, const std::string& which);

// The opponent of a one-sided episode or an evaluation: a built-in name, a library path or a
// Policy.
NamedController opponent_from(const py::handle& spec);

}  // namespace python_module
