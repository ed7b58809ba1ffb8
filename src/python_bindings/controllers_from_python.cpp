/*
 * Turns what Python passes as a controller into a NamedController. native_controller tries a
 * Policy object first, then a path object or string, and gives nullopt for the rest, which
 * opponent_from turns into a TypeError. A ControllerError from loading becomes a ValueError on
 * both routes, by name or by spec.
 */
#include "controllers_from_python.h"

#include <pybind11/stl.h>

#include <memory>

#include "sandlark/workbench/policy.h"

namespace python_module {

NamedController opponent_from(const py::handle& spec) {
    std::optional<NamedController> opponent = native_controller(spec, "opponent");
    if (!opponent) {
        throw py::type_error(
            "opponent: a built-in name, a library path or a sandlark.Policy, not " +
            std::string(py::str(py::type::of(spec))));
    }
    return *std::move(opponent);
}

NamedController load_named(const std::string& name, const SandboxSettings& settings) {
    try {
        return load_controller(name, settings);
    } catch (const ControllerError& error) {
        throw py::value_error(error.what());
    }
}

std::optional<NamedController> native_controller(py::handle spec, const std::string& which) {
    if (py::isinstance<Policy>(spec)) {
        return policy_controller("policy", spec.cast<std::shared_ptr<Policy>>());
    }
    // Held as an object of its own because the next line may replace it with the string that
    // __fspath__ returns.
    py::object named = py::reinterpret_borrow<py::object>(spec);
    if (py::hasattr(named, "__fspath__")) named = named.attr("__fspath__")();  // a pathlib.Path
    if (!py::isinstance<py::str>(named)) return std::nullopt;
    try {
        return load_controller(named.cast<std::string>());
    } catch (const ControllerError& error) {
        throw py::value_error(which + ": " + error.what());
    }
}

}  // namespace python_module
