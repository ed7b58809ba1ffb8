// What the Python benchmarks measure beside the batch: the match's own step.
#include <pybind11/stl.h>

#include <chrono>
#include <string>
#include <vector>

#include "bindings.h"
#include "controllers_from_python.h"
#include "sandlark/workbench/headless.h"
#include "values.h"

namespace python_module {

namespace {

// For the benchmarks: seconds that Match::step alone takes to play `frames` frames of each seed,
// one match after the other, the left side played by `opponent` and the right holding a fixed
// action, as a batch's agent may.
double time_match_steps(long frames, const std::vector<std::uint32_t>& seeds,
                        const std::string& opponent, float target_x) {
    const NamedController left = load_named(opponent);
    const NamedController right{"fixed", [=](const Info&) { return Action{false, target_x}; }};
    py::gil_scoped_release release;
    double seconds = 0.0;
    for (const std::uint32_t seed : seeds) {
        Match match(Pictures::None);
        const auto sides = set_up_match(match, left, right, seed);
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i) match.step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds;
}

}  // namespace

void bind_timing(py::module_& m) {
    m.def("time_match_steps", &time_match_steps, py::arg("frames"), py::arg("seeds"),
          py::arg("opponent") = "dummy_shooter", py::arg("target_x") = 8.0f);
}

}  // namespace python_module
