// sandlark._sandlark.Rollouts: a learner's rollouts played in C++ (the policy's network, its
// draws and the matches), handed to Python as NumPy arrays for the update.
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "controllers_from_python.h"
#include "interrupt.h"
#include "sandlark/workbench/rollout.h"
#include "values.h"

namespace python_module {

namespace {

// A match as Python names it: (opponent, side), the opponent "self", "league" or a controller
// (a built-in name, a library path or a Policy), the side the agent plays ("left" or "right";
// both against itself).
RolloutMatch rollout_match(const py::handle& given) {
    // The cast accepts a real tuple only; a list of two is not converted.
    const auto pair = given.cast<py::tuple>();
    if (pair.size() != 2) throw py::value_error("a rollout's match is (opponent, side)");
    const auto side = pair[1].cast<std::string>();
    // The side is checked for every kind of match, so ("self", "left") still needs a valid side
    // although the agent plays both.
    if (side != "left" && side != "right") {
        throw py::value_error("side must be 'left' or 'right', not '" + side + "'");
    }
    RolloutMatch match;
    match.agent_left = side == "left";
    // The type is tested before the cast because the opponent may be a Policy, which cannot become
    // a string. "self" and "league" are taken here first, so a controller of either name cannot be
    // chosen by it.
    if (py::isinstance<py::str>(pair[0]) && pair[0].cast<std::string>() == "self") {
        match.kind = RolloutOpponent::Self;
    } else if (py::isinstance<py::str>(pair[0]) && pair[0].cast<std::string>() == "league") {
        match.kind = RolloutOpponent::League;
    } else {
        // `kind` keeps its default here; only the two special words change it.
        match.controller = opponent_from(pair[0]);
    }
    return match;
}

// Copies a flat, row-major vector into an array of the given shape. The product of the shape must
// equal values.size(), which is not checked: a longer vector would be written past the array's
// end. With shape {2, 3}, element [1][2] is values[1 * 3 + 2], that is values[5].
template <typename T>
py::array_t<T> array_of(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    py::array_t<T> array(shape);
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// `decisions` and `rows` must be those the record was collected with, as they alone set the
// arrays' shapes.
py::dict record_dict(const RolloutRecord& r, std::size_t decisions, std::size_t rows) {
    const auto t = static_cast<py::ssize_t>(decisions);
    const auto n = static_cast<py::ssize_t>(rows);
    const auto view = static_cast<py::ssize_t>(OBSERVATION_SIZE);
    py::dict out;
    out["views"] = array_of(r.views, {t, n, view});
    out["samples"] = array_of(r.samples, {t, n, 2});
    out["log_probs"] = array_of(r.log_probs, {t, n});
    out["points"] = array_of(r.points, {t, n});
    out["touches"] = array_of(r.touches, {t, n});
    // This array is built by hand so that its dtype is bool whatever element type the record
    // stores; array_of would take the dtype from the vector.
    py::array_t<bool> ended({t, n});
    std::copy(r.ended.begin(), r.ended.end(), ended.mutable_data());
    out["ended"] = ended;
    py::array_t<bool> stalled({t, n});
    std::copy(r.stalled.begin(), r.stalled.end(), stalled.mutable_data());
    out["stalled"] = stalled;
    out["member"] = array_of(r.member, {t, n});
    // There is no decision axis here: one view for each row.
    out["last_views"] = array_of(r.last_views, {n, view});
    return out;
}

}  // namespace

void bind_rollouts(py::module_& m) {
    py::class_<Rollouts>(m, "Rollouts")
        .def(py::init([](const py::list& given, int hold, int max_points, std::uint64_t random_seed,
                         std::uint32_t first_seed, int threads) {
                 std::vector<RolloutMatch> matches;
                 // Each match is converted before the Rollouts object is made, so one bad entry
                 // raises and leaves nothing half built.
                 for (const py::handle match : given) matches.push_back(rollout_match(match));
                 try {
                     return std::make_unique<Rollouts>(std::move(matches), hold, max_points,
                                                       random_seed, first_seed, threads);
                 } catch (const std::invalid_argument& error) {
                     throw py::value_error(error.what());
                 }
             }),
             py::arg("matches"), py::arg("hold"), py::arg("max_points"), py::arg("random_seed"),
             py::arg("first_seed"), py::arg("threads"))
        .def_property_readonly("rows", &Rollouts::rows)
        .def("row_match", &Rollouts::row_match, py::arg("row"))
        .def(
            "set_league",
            [](Rollouts& rollouts, const std::vector<std::shared_ptr<Policy>>& members,
               const std::vector<double>& chances) {
                try {
                    // The list is built from copies of the shared pointers, so a policy does not
                    // depend on Python's own references for as long as a copy is held.
                    rollouts.set_league({members.begin(), members.end()}, chances);
                } catch (const std::invalid_argument& error) {
                    throw py::value_error(error.what());
                }
            },
            py::arg("members"), py::arg("chances"))
        .def(
            "collect",
            [](Rollouts& rollouts, const Policy& policy, float log_std, std::size_t decisions) {
                RolloutRecord record;
                // The watch stands outside the try block because it is asked again after the
                // rollout.
                InterruptWatch watch;  // Ctrl-C ends the rollout before the next decision
                try {
                    // A library opponent that forfeits raises sandlark.ControllerForfeit.
                    py::gil_scoped_release release;
                    // The GIL comes back when the try block is left, by an exception too, so the
                    // handler and the conversion below run with it held.
                    record = rollouts.collect(policy, log_std, decisions, watch.flag());
                } catch (const std::invalid_argument& error) {
                    throw py::value_error(error.what());
                }
                // This must come before record_dict: that sizes its arrays for all the decisions
                // asked for, and an interrupted rollout may hold fewer. A partial record is
                // dropped.
                if (watch.interrupted()) {
                    // error_already_set takes over the error pending in the interpreter, so the
                    // error has to be set first.
                    PyErr_SetNone(PyExc_KeyboardInterrupt);
                    throw py::error_already_set();
                }
                return record_dict(record, decisions, rollouts.rows());
            },
            py::arg("policy"), py::arg("log_std"), py::arg("decisions"));
}

}  // namespace python_module
