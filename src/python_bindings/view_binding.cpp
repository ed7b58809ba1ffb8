// The view's numbers as the one table in C++ has them: names, and the bounds of the spaces; and
// the built-in controllers' names.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bindings.h"
#include "sandlark/workbench/built_ins.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/observation.h"

namespace python_module {

namespace py = pybind11;

// Sets the view's attributes once, when called, as plain values; built_in_controllers is bound as
// a function instead, so its names are asked for on each call.
void bind_view(py::module_& m) {
    std::vector<std::string> names, meanings, bounds;
    std::vector<float> low, high;
    std::vector<int> since;
    // One pass fills all six columns, so an index means the same entry in every list and array;
    // each entry must add to all of them.
    for (const ObservationEntry& entry : OBSERVATION_ENTRIES) {
        since.push_back(entry.since);
        names.emplace_back(entry.name);
        meanings.emplace_back(entry.meaning);
        bounds.emplace_back(entry.bounds);
        low.push_back(entry.low);
        high.push_back(entry.high);
    }
    m.attr("observation_names") = py::cast(names);
    m.attr("observation_meanings") = py::cast(meanings);
    m.attr("observation_bound_reasons") = py::cast(bounds);
    m.attr("observation_since") = py::cast(since);
    // No base object is passed, so pybind11 copies the numbers into the array; low and high are
    // locals and gone once this function returns.
    m.attr("observation_low") =
        py::array_t<float>(static_cast<py::ssize_t>(low.size()), low.data());
    m.attr("observation_high") =
        py::array_t<float>(static_cast<py::ssize_t>(high.size()), high.data());
    m.attr("game_view_size") = GAME_VIEW_SIZE;
    m.attr("half_court") = observation_bounds::HALF_COURT;
    m.def("built_in_controllers", &built_in_controller_names);
}

}  // namespace python_module
