// The learning agent's episodes for the Gymnasium-style classes: one at a time, or a batch
// stepped in C++ on a pool of threads with NumPy arrays in and out.
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "headless.h"
#include "python_bindings/bindings.h"
#include "python_bindings/values.h"

namespace python_module {

namespace {

// A single learning episode, for the Gymnasium-style environment.
class PyEpisode {
  public:
    PyEpisode(const std::string& opponent, bool agent_is_left, int max_points,
              std::uint64_t max_frames, bool render)
        : can_render(render) {
        if (render) need_renderer();
        episode = std::make_unique<Episode>(load_named(opponent),
                                            EpisodeRules{agent_is_left, max_points, max_frames},
                                            render ? Pictures::Load : Pictures::None);
    }
    FloatArray reset(std::uint32_t seed) { return observation_array(episode->reset(seed)); }
    py::tuple step(const py::object& action) {
        const Action checked = action_from(action, "action");
        const StepOutcome outcome = episode->step(checked);
        return py::make_tuple(observation_array(episode->observe()), outcome.reward,
                              outcome.terminated, outcome.truncated);
    }
    py::tuple score() const {
        const Court& court = episode->match().court;
        return py::make_tuple(court.get_left_score(), court.get_right_score());
    }
    std::uint64_t frame() const { return episode->match().frames; }
    py::array_t<std::uint8_t> render() const {
        if (!can_render)
            throw py::value_error("render: make the environment with render_mode='rgb_array'");
        return render_frame(episode->match());
    }

  private:
    bool can_render;
    std::unique_ptr<Episode> episode;
};

// A batch stepped in C++ on a pool of threads, with NumPy arrays in and out.
class PyEpisodeBatch {
  public:
    PyEpisodeBatch(std::size_t size, const std::string& opponent, bool agent_is_left,
                   int max_points, std::uint64_t max_frames, std::uint32_t first_seed, int threads)
        : batch(size, load_named(opponent), EpisodeRules{agent_is_left, max_points, max_frames},
                first_seed, threads) {
        if (size == 0) throw py::value_error("a batch needs at least one match");
    }

    FloatArray reset(std::uint32_t first_seed) {
        FloatArray observations({batch.size(), std::size_t{6}});
        std::span<float> out(observations.mutable_data(), batch.size() * 6);
        py::gil_scoped_release release;
        batch.reset(first_seed, out);
        return observations;
    }

    py::tuple step(const py::array& given) {
        const auto n = static_cast<py::ssize_t>(batch.size());
        if (given.dtype().kind() != 'f' || given.ndim() != 2 || given.shape(0) != n ||
            given.shape(1) != 2) {
            throw py::value_error("actions must be a float array of shape (" + std::to_string(n) +
                                  ", 2): jump, target_x");
        }
        const FloatArray actions = FloatArray::ensure(given);
        const float* a = actions.data();
        for (py::ssize_t i = 0; i < 2 * n; ++i) {
            if (!std::isfinite(a[i])) {
                throw py::value_error("actions must be finite (match " + std::to_string(i / 2) +
                                      ")");
            }
        }
        FloatArray observations({n, py::ssize_t{6}});
        FloatArray rewards(n);
        py::array_t<bool> terminated(n);
        py::array_t<bool> truncated(n);
        FloatArray finals({n, py::ssize_t{6}});
        std::fill_n(finals.mutable_data(), 6 * n, std::nanf(""));
        const auto size = static_cast<std::size_t>(n);
        {
            py::gil_scoped_release release;
            batch.step({a, 2 * size}, {observations.mutable_data(), 6 * size},
                       {rewards.mutable_data(), size},
                       {reinterpret_cast<std::uint8_t*>(terminated.mutable_data()), size},
                       {reinterpret_cast<std::uint8_t*>(truncated.mutable_data()), size},
                       {finals.mutable_data(), 6 * size});
        }
        return py::make_tuple(observations, rewards, terminated, truncated, finals);
    }

    std::size_t size() const { return batch.size(); }

  private:
    EpisodeBatch batch;
};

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

void bind_episodes(py::module_& m) {
    py::class_<PyEpisode>(m, "Episode")
        .def(py::init<const std::string&, bool, int, std::uint64_t, bool>(), py::arg("opponent"),
             py::arg("agent_is_left"), py::arg("max_points"), py::arg("max_frames"),
             py::arg("render"))
        .def("reset", &PyEpisode::reset, py::arg("seed"))
        .def("step", &PyEpisode::step, py::arg("action"))
        .def("render", &PyEpisode::render)
        .def_property_readonly("score", &PyEpisode::score)
        .def_property_readonly("frame", &PyEpisode::frame);

    py::class_<PyEpisodeBatch>(m, "EpisodeBatch")
        .def(py::init<std::size_t, const std::string&, bool, int, std::uint64_t, std::uint32_t,
                      int>(),
             py::arg("size"), py::arg("opponent"), py::arg("agent_is_left"), py::arg("max_points"),
             py::arg("max_frames"), py::arg("first_seed"), py::arg("threads"))
        .def("reset", &PyEpisodeBatch::reset, py::arg("first_seed"))
        .def("step", &PyEpisodeBatch::step, py::arg("actions"))
        .def_property_readonly("size", &PyEpisodeBatch::size);

    m.def("time_match_steps", &time_match_steps, py::arg("frames"), py::arg("seeds"),
          py::arg("opponent") = "dummy_shooter", py::arg("target_x") = 8.0f);
}

}  // namespace python_module
