// The Python module's native part, sandlark._sandlark: matches with native, Python or no
// controllers, the learning agent's episodes singly and in batches, headless matches for
// tournaments and their ranking. The package around it (python/sandlark) gives the
// Gymnasium-style classes and the Dask tournament.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "forfeit.h"
#include "sandlark/game/draw.h"
#include "values.h"
#include "window.h"

PYBIND11_MODULE(_sandlark, m) {
    m.doc() = "Sandlark's match, episodes and tournaments (native part)";
    python_module::bind_forfeit(m);
    python_module::bind_match(m);
    python_module::bind_view(m);
    python_module::bind_policies(m);
    python_module::bind_episodes(m);
    python_module::bind_rollouts(m);
    python_module::bind_evaluation(m);
    python_module::bind_timing(m);
    python_module::bind_tournament(m);
    m.def("set_picture_folder", &set_picture_folder, pybind11::arg("folder"));
    m.def("display_reachable", &python_module::display_reachable);
}
