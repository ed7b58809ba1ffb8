// Training's evaluation: policies against opponents on seeds, every match played in C++.
#include <pybind11/stl.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bindings.h"
#include "controllers_from_python.h"
#include "forfeit.h"
#include "interrupt.h"
#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/policy.h"
#include "sandlark/workbench/ranking.h"
#include "values.h"

namespace python_module {

namespace {

// Points won and lost by each policy against each opponent on each seed: an array of shape
// (policies, opponents, seeds, 2). A policy plays the right side on even seeds and the left on
// odd ones. Every match is played in C++ on `threads` threads; the result does not depend on them.
// `progress(done)` hears of the matches ended; Ctrl-C stops the matches within a frame and raises
// KeyboardInterrupt.
py::array_t<std::int32_t> evaluate_policies(const py::array& given,
                                            const py::sequence& opponent_specs,
                                            const std::vector<std::uint32_t>& seeds, double minutes,
                                            int threads, py::object progress) {
    const FloatArray weights = FloatArray::ensure(given);
    if (!weights || weights.ndim() != 2) {
        throw py::value_error("weights must be an array of shape (policies, weights)");
    }
    const auto count = static_cast<std::size_t>(weights.shape(1));
    checked_minutes(minutes);
    if (threads < 1) throw py::value_error("threads must be at least 1");
    // The policies, then the opponents.
    std::vector<NamedController> controllers;
    std::vector<std::size_t> policies, opponents;
    for (py::ssize_t p = 0; p < weights.shape(0); ++p) {
        policies.push_back(controllers.size());
        try {
            controllers.push_back(policy_controller(
                "policy",
                std::make_shared<const Policy>(std::span<const float>(weights.data(p, 0), count))));
        } catch (const std::invalid_argument& error) {
            throw py::value_error("weights: " + std::string(error.what()));
        }
    }
    for (const py::handle spec : opponent_specs) {
        opponents.push_back(controllers.size());
        controllers.push_back(opponent_from(spec));
    }
    const std::vector<sandlark::Pairing> pairings =
        sandlark::schedule(policies, opponents, seeds, sandlark::Sides::alternating);
    const std::vector<MatchJob> jobs = sandlark::jobs_for(pairings, controllers, minutes);
    InterruptWatch watch;
    const WorkerPool::Progress report = watch.progress(std::move(progress));
    std::vector<MatchResult> results;
    {
        py::gil_scoped_release release;
        results = play_all(jobs, threads, report, watch.flag());
    }
    watch.rethrow_report_error();
    if (watch.interrupted()) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    // Training stops at a forfeit: a failing opponent teaches nothing.
    for (const MatchResult& result : results) {
        if (!result.forfeit) continue;
        const Forfeit& f = *result.forfeit;
        raise_forfeit("the opponent " + (f.left ? result.job.left : result.job.right)->name +
                      " forfeited its match on seed " + std::to_string(result.job.seed) + ": " +
                      f.reason + " at frame " + std::to_string(f.frame));
    }
    py::array_t<std::int32_t> points({weights.shape(0), static_cast<py::ssize_t>(opponents.size()),
                                      static_cast<py::ssize_t>(seeds.size()), py::ssize_t{2}});
    std::int32_t* out = points.mutable_data();
    for (std::size_t i = 0; i < results.size(); ++i) {
        const MatchStats& stats = results[i].stats;
        const bool policy_on_right = pairings[i].right < policies.size();
        out[2 * i] = policy_on_right ? stats.right_points : stats.left_points;
        out[2 * i + 1] = policy_on_right ? stats.left_points : stats.right_points;
    }
    return points;
}

}  // namespace

void bind_evaluation(py::module_& m) {
    m.def("evaluate_policies", &evaluate_policies, py::arg("weights"), py::arg("opponents"),
          py::arg("seeds"), py::arg("minutes"), py::arg("threads"),
          py::arg("progress") = py::none());
}

}  // namespace python_module
