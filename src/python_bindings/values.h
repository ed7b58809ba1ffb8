// Values as they pass between Python and the game: observations as NumPy arrays, actions checked
// on the way in, minutes checked, a match's events and figures as dicts.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "sandlark/game/match.h"
#include "sandlark/game/match_stats.h"
#include "sandlark/workbench/episode.h"
#include "sandlark/workbench/observation.h"

namespace python_module {

namespace py = pybind11;

using FloatArray = py::array_t<float, py::array::c_style>;

FloatArray observation_array(const ObservationVector& observation);
// What a controller of the game sees: player x, y, ball x, y, ball vx, vy (the whole view's
// first six entries).
FloatArray game_view_array(const Info& info);

// (jump, target_x) from Python, in any of the action forms: a pair of numbers, the target finite
// and the jump not NaN. Throws TypeError or ValueError naming `whose`.
Action action_from(const py::handle& value, const std::string& whose,
                   ActionForm form = ActionForm::Metres);

const char* side_name(bool left);

// A whole number from `low` to `most` (a bool is none); ValueError naming `name` and the range
// otherwise, before anything is made of it.
std::uint64_t whole_number(const py::handle& value, const std::string& name, std::uint64_t low,
                           std::uint64_t most);

// Minutes of play as the arena takes them; ValueError otherwise.
double checked_minutes(double minutes);

// What the rules saw in a frame, as dicts: {"kind": "touch", "side", "speed"}, {"kind":
// "landing", "x", "speed"}, {"kind": "point", "side", "by"}.
py::list events_list(std::span<const RallyEvent> events);

// A match's figures, as plain values.
py::dict stats_dict(const MatchStats& stats);

}  // namespace python_module
