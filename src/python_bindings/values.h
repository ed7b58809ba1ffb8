// What passes between Python and the game: observations as NumPy arrays, actions checked on
// the way in, controllers by name, match figures as dicts, and frames drawn off screen.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sandlark/game/match.h"
#include "sandlark/game/match_stats.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/episode.h"
#include "sandlark/workbench/observation.h"

namespace python_module {

namespace py = pybind11;

using FloatArray = py::array_t<float, py::array::c_style>;

FloatArray observation_array(const ObservationVector& observation);
// What a controller of the game sees: player x, y, ball x, y, ball vx, vy (the whole view's
// first six entries).
FloatArray game_view_array(const Info& info);

// (jump, target_x) from Python, in metres or normalized: a pair of numbers, the target finite and
// the jump not NaN. Throws TypeError or ValueError naming `whose`.
Action action_from(const py::handle& value, const std::string& whose,
                   ActionForm form = ActionForm::Metres);

const char* side_name(bool left);

// A built-in or a library; ValueError with the reason if it cannot be used.
NamedController load_named(const std::string& name, const SandboxSettings& settings = {});

// A controller played without Python: a built-in name, a library path (a str or a path object)
// or a sandlark.Policy. None if `spec` is none of these; ValueError starting with `which` if it
// names one that cannot be used.
std::optional<NamedController> native_controller(py::handle spec, const std::string& which);

// sandlark.ControllerForfeit (a RuntimeError): a controller library's process failed. Every
// ControllerForfeit that reaches Python becomes one; with a frame, its message says which.
void bind_forfeit(py::module_& m);
// Raises sandlark.ControllerForfeit with this message.
[[noreturn]] void raise_forfeit(const std::string& message);

// The opponent of a one-sided episode or an evaluation: a built-in name, a library path or a
// Policy.
NamedController opponent_from(const py::handle& spec);

// The view's names and bounds, the built-in controllers' names.
void bind_view(py::module_& m);

// Minutes of play as the arena takes them; ValueError otherwise.
double checked_minutes(double minutes);

// What the rules saw in a frame, as dicts: {"kind": "touch", "side", "speed"}, {"kind":
// "landing", "x", "speed"}, {"kind": "point", "side", "by"}.
py::list events_list(std::span<const RallyEvent> events);

// A match's figures, as plain values.
py::dict stats_dict(const MatchStats& stats);

// Opens the process's one off-screen renderer if it is not open yet (throws if it cannot).
void need_renderer(bool on_display = false);
// The match's frame as the game composes it: (720, 1280, 3) uint8, rows from the top.
py::array_t<std::uint8_t> render_frame(const Match& match);
// The frame in the window on the display, paced to 60 a second; and that window hidden.
void show_frame(const Match& match);
void hide_display();

}  // namespace python_module
