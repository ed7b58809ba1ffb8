// A controller that forfeits, as Python meets it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace python_module {

namespace py = pybind11;

// sandlark.ControllerForfeit (a RuntimeError): a controller library's process failed. Every
// ControllerForfeit that reaches Python becomes one; with a frame, its message says which.
void bind_forfeit(py::module_& m);
// Raises sandlark.ControllerForfeit with this message.
[[noreturn]] void raise_forfeit(const std::string& message);

}  // namespace python_module
