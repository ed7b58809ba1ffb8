// The parts of the Python module's native side, each adding its classes and functions.
#pragma once

#include <pybind11/pybind11.h>

namespace python_module {

void bind_match(pybind11::module_& m);       // Match
void bind_episodes(pybind11::module_& m);    // Episode, EpisodeBatch
void bind_tournament(pybind11::module_& m);  // play_match, standings, tournament_table

}  // namespace python_module
