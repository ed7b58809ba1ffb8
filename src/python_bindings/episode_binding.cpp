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
#include "policy.h"
#include "python_bindings/bindings.h"
#include "python_bindings/values.h"

namespace python_module {

namespace {

AgentSides agent_sides(const std::string& agent) {
    if (agent == "left") return AgentSides::Left;
    if (agent == "right") return AgentSides::Right;
    if (agent == "both") return AgentSides::Both;
    throw py::value_error("side must be 'left', 'right' or 'both', not '" + agent + "'");
}

// The opponent of a one-sided episode: a built-in name, a library path or a Policy.
NamedController opponent_from(const py::handle& spec) {
    std::optional<NamedController> opponent = native_controller(spec, "opponent");
    if (!opponent) {
        throw py::type_error(
            "opponent: a built-in name, a library path or a sandlark.Policy, not " +
            std::string(py::str(py::type::of(spec))));
    }
    return *std::move(opponent);
}

std::optional<NamedController> optional_opponent(const py::object& spec, AgentSides agent) {
    if (agent == AgentSides::Both) {
        if (!spec.is_none())
            throw py::value_error("opponent: none when the agent plays both sides");
        return std::nullopt;
    }
    return opponent_from(spec);
}

// slots x OBSERVATION_SIZE observations of a run of agent slots.
FloatArray observation_rows(std::size_t rows) {
    return FloatArray({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(OBSERVATION_SIZE)});
}

// A single learning episode, for the Gymnasium-style environments: observations and rewards
// have one row per side the agent plays.
class PyEpisode {
  public:
    PyEpisode(const py::object& opponent, const std::string& agent, int max_points,
              std::uint64_t max_frames, bool render)
        : can_render(render) {
        const AgentSides sides = agent_sides(agent);
        std::optional<NamedController> named = optional_opponent(opponent, sides);
        if (render) need_renderer();
        episode =
            std::make_unique<Episode>(std::move(named), EpisodeRules{sides, max_points, max_frames},
                                      render ? Pictures::Load : Pictures::None);
    }
    FloatArray reset(std::uint32_t seed) {
        episode->reset(seed);
        return observations();
    }
    py::tuple step(const py::sequence& actions) {
        const std::size_t slots = episode->slots();
        if (py::len(actions) != slots) {
            throw py::value_error("step: one action per side played, " + std::to_string(slots) +
                                  ", not " + std::to_string(py::len(actions)));
        }
        std::array<Action, 2> checked;
        for (std::size_t slot = 0; slot < slots; ++slot)
            checked[slot] = action_from(actions[slot], "action");
        const StepOutcome outcome = episode->step({checked.data(), slots});
        FloatArray rewards(static_cast<py::ssize_t>(slots));
        std::copy_n(outcome.rewards.begin(), slots, rewards.mutable_data());
        return py::make_tuple(observations(), rewards, outcome.terminated, outcome.truncated);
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
    FloatArray observations() const {
        FloatArray rows = observation_rows(episode->slots());
        for (std::size_t slot = 0; slot < episode->slots(); ++slot) {
            const ObservationVector o = episode->observe(slot);
            std::copy(o.begin(), o.end(), rows.mutable_data() + slot * OBSERVATION_SIZE);
        }
        return rows;
    }

    bool can_render;
    std::unique_ptr<Episode> episode;
};

std::vector<NamedController> opponents_from(const py::object& given, std::size_t size,
                                            AgentSides agent) {
    std::vector<NamedController> opponents;
    if (agent == AgentSides::Both) {
        optional_opponent(given, agent);
        return opponents;
    }
    if (py::isinstance<py::list>(given) || py::isinstance<py::tuple>(given)) {
        const py::sequence each = given;
        if (py::len(each) != size) {
            throw py::value_error("opponent: one per environment, " + std::to_string(size) +
                                  ", not " + std::to_string(py::len(each)));
        }
        for (const py::handle spec : each) opponents.push_back(opponent_from(spec));
        return opponents;
    }
    opponents.assign(size, opponent_from(given));
    return opponents;
}

// A batch stepped in C++ on a pool of threads, with NumPy arrays in and out: by episode, then
// by side played.
class PyEpisodeBatch {
  public:
    PyEpisodeBatch(std::size_t size, const py::object& opponents, const std::string& agent,
                   int max_points, std::uint64_t max_frames, std::uint32_t first_seed, int threads)
        : batch(checked_opponents(size, opponents, agent), size,
                EpisodeRules{agent_sides(agent), max_points, max_frames}, first_seed, threads) {}

    FloatArray reset(const std::vector<std::uint32_t>& seeds, const std::vector<bool>& chosen) {
        if (seeds.size() != batch.size() || chosen.size() != batch.size()) {
            throw py::value_error("reset: one seed and one choice per environment");
        }
        const std::vector<std::uint8_t> flags(chosen.begin(), chosen.end());
        FloatArray observations = batch_rows();
        py::gil_scoped_release release;
        batch.reset(seeds, flags, {observations.mutable_data(), batch_values()});
        return observations;
    }

    py::tuple step(const py::array& given) {
        const auto n = static_cast<py::ssize_t>(batch.size());
        const auto slots = static_cast<py::ssize_t>(batch.slots());
        if (given.dtype().kind() != 'f' || given.ndim() != 3 || given.shape(0) != n ||
            given.shape(1) != slots || given.shape(2) != 2) {
            throw py::value_error("actions must be a float array of shape (" + std::to_string(n) +
                                  ", " + std::to_string(slots) + ", 2): jump, target_x");
        }
        const FloatArray actions = FloatArray::ensure(given);
        const float* a = actions.data();
        for (py::ssize_t i = 0; i < 2 * n * slots; ++i) {
            if (!std::isfinite(a[i])) {
                throw py::value_error("actions must be finite (environment " +
                                      std::to_string(i / (2 * slots)) + ")");
            }
        }
        FloatArray observations = batch_rows();
        FloatArray rewards({n, slots});
        py::array_t<bool> terminated(n);
        py::array_t<bool> truncated(n);
        FloatArray finals = batch_rows();
        std::fill_n(finals.mutable_data(), batch_values(), 0.0f);
        const auto size = static_cast<std::size_t>(n);
        {
            // A library opponent that forfeits raises sandlark.ControllerForfeit from here.
            py::gil_scoped_release release;
            batch.step({a, 2 * size * batch.slots()}, {observations.mutable_data(), batch_values()},
                       {rewards.mutable_data(), size * batch.slots()},
                       {reinterpret_cast<std::uint8_t*>(terminated.mutable_data()), size},
                       {reinterpret_cast<std::uint8_t*>(truncated.mutable_data()), size},
                       {finals.mutable_data(), batch_values()});
        }
        return py::make_tuple(observations, rewards, terminated, truncated, finals);
    }

    std::size_t size() const { return batch.size(); }
    std::vector<std::uint32_t> seeds() const {
        std::vector<std::uint32_t> all;
        for (std::size_t i = 0; i < batch.size(); ++i) all.push_back(batch.seed(i));
        return all;
    }

  private:
    static std::vector<NamedController> checked_opponents(std::size_t size,
                                                          const py::object& opponents,
                                                          const std::string& agent) {
        if (size == 0) throw py::value_error("a batch needs at least one environment");
        return opponents_from(opponents, size, agent_sides(agent));
    }
    std::size_t batch_values() const { return batch.size() * batch.slots() * OBSERVATION_SIZE; }
    FloatArray batch_rows() const {
        return FloatArray({static_cast<py::ssize_t>(batch.size()),
                           static_cast<py::ssize_t>(batch.slots()),
                           static_cast<py::ssize_t>(OBSERVATION_SIZE)});
    }

    EpisodeBatch batch;
};

// A copy of a policy's weights.
FloatArray weights_array(const Policy& policy) {
    const std::span<const float> w = policy.weights();
    FloatArray copy(static_cast<py::ssize_t>(w.size()));
    std::copy(w.begin(), w.end(), copy.mutable_data());
    return copy;
}

// Points won and lost by each policy against each opponent on each seed: an array of shape
// (policies, opponents, seeds, 2). A policy plays the right side on even seeds and the left on
// odd ones. Every match is played in C++ on `threads` threads; the result does not depend on them.
py::array_t<std::int32_t> evaluate_policies(const py::array& given,
                                            const py::sequence& opponent_specs,
                                            const std::vector<std::uint32_t>& seeds, double minutes,
                                            int threads) {
    const FloatArray weights = FloatArray::ensure(given);
    if (!weights || weights.ndim() != 2 ||
        weights.shape(1) != static_cast<py::ssize_t>(POLICY_PARAMETERS)) {
        throw py::value_error("weights must be an array of shape (policies, " +
                              std::to_string(POLICY_PARAMETERS) + ")");
    }
    checked_minutes(minutes);
    if (threads < 1) throw py::value_error("threads must be at least 1");
    std::vector<NamedController> policies;
    for (py::ssize_t p = 0; p < weights.shape(0); ++p) {
        try {
            policies.push_back(
                policy_controller("policy", std::make_shared<const Policy>(std::span<const float>(
                                                weights.data(p, 0), POLICY_PARAMETERS))));
        } catch (const std::invalid_argument& error) {
            throw py::value_error("weights: " + std::string(error.what()));
        }
    }
    std::vector<NamedController> opponents;
    for (const py::handle spec : opponent_specs) opponents.push_back(opponent_from(spec));
    std::vector<MatchJob> jobs;
    for (const NamedController& policy : policies) {
        for (const NamedController& opponent : opponents) {
            for (const std::uint32_t seed : seeds) {
                const bool policy_on_right = seed % 2 == 0;
                jobs.push_back(policy_on_right ? MatchJob{&opponent, &policy, seed, minutes}
                                               : MatchJob{&policy, &opponent, seed, minutes});
            }
        }
    }
    std::vector<MatchResult> results;
    {
        py::gil_scoped_release release;
        results = play_all(jobs, threads);
    }
    // A forfeit would count a failing opponent's points until its failure: no evaluation.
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
        const bool policy_on_right = results[i].job.seed % 2 == 0;
        out[2 * i] = policy_on_right ? stats.right_points : stats.left_points;
        out[2 * i + 1] = policy_on_right ? stats.left_points : stats.right_points;
    }
    return points;
}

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
    py::class_<Policy, std::shared_ptr<Policy>>(m, "Policy")
        .def(py::init([](const py::array& given) {
                 const FloatArray weights = FloatArray::ensure(given);
                 if (!weights || weights.ndim() != 1) {
                     throw py::value_error("a policy's weights are a flat array of numbers");
                 }
                 try {
                     return std::make_shared<Policy>(std::span<const float>(
                         weights.data(), static_cast<std::size_t>(weights.size())));
                 } catch (const std::invalid_argument& error) {
                     throw py::value_error(error.what());
                 }
             }),
             py::arg("weights"))
        .def_property_readonly("weights",
                               [](const Policy& policy) { return weights_array(policy); })
        .def(
            "act",
            [](const Policy& policy, const py::array& given) {
                const FloatArray o = FloatArray::ensure(given);
                if (!o || o.ndim() != 1 ||
                    o.shape(0) != static_cast<py::ssize_t>(OBSERVATION_SIZE)) {
                    throw py::value_error("act: an observation has " +
                                          std::to_string(OBSERVATION_SIZE) + " entries");
                }
                const Action action = policy.act(from_vector(
                    std::span<const float, OBSERVATION_SIZE>(o.data(), OBSERVATION_SIZE)));
                return py::make_tuple(action.jump, action.target_x);
            },
            py::arg("observation"))
        .def_readonly_static("parameter_count", &POLICY_PARAMETERS);
    m.def("champion_weights", [] { return weights_array(*champion_policy()); });
    // The view's numbers as the one table in C++ has them: names, and the bounds of the spaces.
    std::vector<std::string> names;
    std::vector<float> low, high;
    for (const ObservationEntry& entry : OBSERVATION_ENTRIES) {
        names.emplace_back(entry.name);
        low.push_back(entry.low);
        high.push_back(entry.high);
    }
    m.attr("observation_names") = py::cast(names);
    m.attr("observation_low") =
        py::array_t<float>(static_cast<py::ssize_t>(low.size()), low.data());
    m.attr("observation_high") =
        py::array_t<float>(static_cast<py::ssize_t>(high.size()), high.data());
    m.attr("game_view_size") = GAME_VIEW_SIZE;
    m.attr("half_court") = observation_bounds::HALF_COURT;
    m.def("built_in_controllers", &built_in_controller_names);

    py::class_<PyEpisode>(m, "Episode")
        .def(py::init<const py::object&, const std::string&, int, std::uint64_t, bool>(),
             py::arg("opponent"), py::arg("agent"), py::arg("max_points"), py::arg("max_frames"),
             py::arg("render"))
        .def("reset", &PyEpisode::reset, py::arg("seed"))
        .def("step", &PyEpisode::step, py::arg("actions"))
        .def("render", &PyEpisode::render)
        .def_property_readonly("score", &PyEpisode::score)
        .def_property_readonly("frame", &PyEpisode::frame);

    py::class_<PyEpisodeBatch>(m, "EpisodeBatch")
        .def(py::init<std::size_t, const py::object&, const std::string&, int, std::uint64_t,
                      std::uint32_t, int>(),
             py::arg("size"), py::arg("opponents"), py::arg("agent"), py::arg("max_points"),
             py::arg("max_frames"), py::arg("first_seed"), py::arg("threads"))
        .def("reset", &PyEpisodeBatch::reset, py::arg("seeds"), py::arg("chosen"))
        .def("step", &PyEpisodeBatch::step, py::arg("actions"))
        .def_property_readonly("size", &PyEpisodeBatch::size)
        .def_property_readonly("seeds", &PyEpisodeBatch::seeds);

    m.def("evaluate_policies", &evaluate_policies, py::arg("weights"), py::arg("opponents"),
          py::arg("seeds"), py::arg("minutes"), py::arg("threads"));
    m.def("time_match_steps", &time_match_steps, py::arg("frames"), py::arg("seeds"),
          py::arg("opponent") = "dummy_shooter", py::arg("target_x") = 8.0f);
}

}  // namespace python_module
