// The process's one renderer, for frames drawn off screen and a window a person watches.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "sandlark/game/match.h"

namespace python_module {

namespace py = pybind11;

// Opens the process's one off-screen renderer if it is not open yet (throws if it cannot).
void need_renderer();
// Whether the renderer's window is on a display that answers, so that it can be shown.
bool display_reachable();
// The match's frame as the game composes it: (720, 1280, 3) uint8, rows from the top.
py::array_t<std::uint8_t> render_frame(const Match& match);
// The frame in the window on the display, paced to 60 a second (drawn off screen alone where
// no display answers); and that window hidden.
void show_frame(const Match& match);
void hide_display();

}  // namespace python_module
