// The parts of the Python module's native side, each adding its classes and functions.
#pragma once

#include <pybind11/pybind11.h>

namespace python_module {

void bind_match(pybind11::module_& m);       // Match
void bind_episodes(pybind11::module_& m);    // Episode, EpisodeBatch
void bind_rollouts(pybind11::module_& m);    // Rollouts, for training
void bind_policies(pybind11::module_& m);    // Policy, champion_weights
void bind_evaluation(pybind11::module_& m);  // evaluate_policies, for training
void bind_timing(pybind11::module_& m);      // time_match_steps, for the benchmarks
void bind_tournament(pybind11::module_& m);  // play_match, standings, tournament_table
void bind_view(pybind11::module_& m);        // the view's names and bounds, the built-ins' names

}  // namespace python_module
