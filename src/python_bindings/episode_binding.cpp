// The learning agent's episodes for the Gymnasium-style classes: one at a time, or a batch
// stepped in C++ on a pool of threads with NumPy arrays in and out.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings.h"
#include "controllers_from_python.h"
#include "interrupt.h"
#include "sandlark/physics.h"
#include "sandlark/workbench/episode.h"
#include "values.h"
#include "window.h"

namespace python_module {

namespace {

// Matches the three names exactly, so "Left" or an empty string ends in the ValueError, which
// quotes what was given.
AgentSides agent_sides(const std::string& agent) {
    if (agent == "left") return AgentSides::Left;
    if (agent == "right") return AgentSides::Right;
    if (agent == "both") return AgentSides::Both;
    throw py::value_error("side must be 'left', 'right' or 'both', not '" + agent + "'");
}

// With both sides played there is no seat left for an opponent: None gives nullopt and anything
// else is refused. With one side played, the spec goes to opponent_from as it is, None included.
std::optional<NamedController> optional_opponent(const py::object& spec, AgentSides agent) {
    if (agent == AgentSides::Both) {
        if (!spec.is_none())
            throw py::value_error("opponent: none when the agent plays both sides");
        return std::nullopt;
    }
    return opponent_from(spec);
}

ActionForm action_form(const std::string& actions) {
    if (actions == "metres") return ActionForm::Metres;
    if (actions == "normalized") return ActionForm::Normalized;
    if (actions == "discrete") return ActionForm::Discrete;
    throw py::value_error("actions must be 'normalized', 'metres' or 'discrete', not '" + actions +
                          "'");
}

EpisodeRules rules(AgentSides sides, int max_points, std::uint64_t max_frames, int frame_skip,
                   const std::string& actions) {
    // action_form runs while the struct is being filled, so an unknown action name is reported
    // before check_rules looks at the numbers.
    const EpisodeRules checked{sides, max_points, max_frames, frame_skip, action_form(actions)};
    try {
        check_rules(checked);
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
    return checked;
}

// slots x OBSERVATION_SIZE observations of a run of agent slots.
FloatArray observation_rows(std::size_t rows) {
    // The new array's values are not set here; the caller has to fill every row before Python sees
    // it.
    return FloatArray({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(OBSERVATION_SIZE)});
}

// A single learning episode, for the Gymnasium-style environments: observations and rewards
// have one row per side the agent plays.
class PyEpisode {
  public:
    // Converts and checks the arguments in turn, and builds the Episode last, from a named
    // opponent and rules that have passed check_rules. A throw on the way leaves no half-made
    // object behind.
    PyEpisode(const py::object& opponent, const std::string& agent, int max_points,
              std::uint64_t max_frames, int frame_skip, const std::string& actions, bool render,
              bool on_display)
        : can_render(render || on_display), on_display(on_display), frame_skip(frame_skip) {
        const AgentSides sides = agent_sides(agent);
        std::optional<NamedController> named = optional_opponent(opponent, sides);
        // Showing on the display needs pictures as well, so render=False with on_display=True
        // still asks for the renderer and loads them.
        render = can_render;
        if (render) need_renderer();
        const EpisodeRules checked = rules(sides, max_points, max_frames, frame_skip, actions);
        // Kept because step() reads each action in this form, long after the rules have been
        // handed to the episode.
        form = checked.actions;
        episode = std::make_unique<Episode>(std::move(named), checked,
                                            render ? Pictures::Load : Pictures::None);
    }
    FloatArray reset(std::uint32_t seed) {
        episode->reset(seed);
        return observations();
    }
    py::tuple step(const py::sequence& actions) {
        const std::size_t slots = episode->slots();
        // Checked before the loop below, which indexes the sequence by slot: an agent on both
        // sides gives two actions, an agent on one side a sequence of one.
        if (py::len(actions) != slots) {
            throw py::value_error("step: one action per side played, " + std::to_string(slots) +
                                  ", not " + std::to_string(py::len(actions)));
        }
        std::array<Action, 2> checked;
        // Every action is converted before the episode moves, so a bad second action raises with
        // no frame of this step played.
        for (std::size_t slot = 0; slot < slots; ++slot)
            checked[slot] = action_from(actions[slot], "action", form);
        StepOutcome outcome;
        // A frame_skip of 2048 is the last that runs without a watch; 2049 would install one. Both
        // branches keep the GIL throughout, unlike the batch.
        if (static_cast<std::size_t>(frame_skip) <= FRAMES_UNWATCHED) {
            outcome = episode->step({checked.data(), slots});
        } else {
            const InterruptWatch watch;  // Ctrl-C ends a long step at its next frame
            outcome = episode->step({checked.data(), slots}, watch.flag());
            if (watch.interrupted()) raise_keyboard_interrupt();  // at its last frame, too
        }
        FloatArray rewards(static_cast<py::ssize_t>(slots));
        // Copies as many rewards as there are slots, so the array has one value for one side and
        // two for both.
        std::copy_n(outcome.rewards.begin(), slots, rewards.mutable_data());
        return py::make_tuple(observations(), rewards, outcome.terminated, outcome.truncated);
    }
    // Left comes first whichever side the agent plays, so a caller on the right has to swap the
    // pair to read it as own and opponent's points.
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

    // The current frame in the window on the display (for render_mode="human"), or that
    // window hidden once the environment is closed.
    void show() const {
        // Stricter than render(): an episode made with render alone has pictures but is refused
        // here.
        if (!on_display)
            throw py::value_error("show: make the environment with render_mode='human'");
        show_frame(episode->match());
    }
    void hide() const {
        // Does nothing for an episode without the display, so closing code may call it in either
        // case.
        if (on_display) hide_display();
    }
    py::list events() const { return events_list(episode->events()); }

    FloatArray observations() const {
        FloatArray rows = observation_rows(episode->slots());
        for (std::size_t slot = 0; slot < episode->slots(); ++slot) {
            // Slot s fills the OBSERVATION_SIZE floats starting at s * OBSERVATION_SIZE: slot 0
            // starts at 0, and slot 1 directly after the first row.
            const ObservationVector o = episode->view_numbers(slot);
            std::copy(o.begin(), o.end(), rows.mutable_data() + slot * OBSERVATION_SIZE);
        }
        return rows;
    }

  private:
    // True for either kind of picture, the array or the display, whereas on_display stands for the
    // window alone.
    bool can_render;
    bool on_display = false;
    int frame_skip = 1;
    ActionForm form = ActionForm::Metres;
    // A pointer because the episode can be built only once the constructor's body has made the
    // opponent and the rules. It is set there once and is not null in any method.
    std::unique_ptr<Episode> episode;
};

std::vector<NamedController> opponents_from(const py::object& given, std::size_t size,
                                            AgentSides agent) {
    std::vector<NamedController> opponents;
    if (agent == AgentSides::Both) {
        // Called for its check alone: it throws if an opponent was given, and the list stays empty
        // because the agent plays both sides.
        optional_opponent(given, agent);
        return opponents;
    }
    // Tests for a list or a tuple rather than any sequence, because a str is a sequence too:
    // "champion" must reach opponent_from whole, not letter by letter.
    if (py::isinstance<py::list>(given) || py::isinstance<py::tuple>(given)) {
        const py::sequence each = given;
        // Entry i belongs to environment i, so a short list is refused rather than repeated: 3
        // opponents for 4 environments is an error.
        if (py::len(each) != size) {
            throw py::value_error("opponent: one per environment, " + std::to_string(size) +
                                  ", not " + std::to_string(py::len(each)));
        }
        for (const py::handle spec : each) opponents.push_back(opponent_from(spec));
        return opponents;
    }
    // A single spec is loaded once and the result copied for each environment, so a size of 64
    // still means one call of opponent_from.
    opponents.assign(size, opponent_from(given));
    return opponents;
}

// A batch stepped in C++ on a pool of threads, with NumPy arrays in and out: by episode, then
// by side played.
class PyEpisodeBatch {
  public:
    // The batch is a direct member, so all checks run inside helpers while its arguments are
    // evaluated. C++ leaves the order of those arguments open: with two bad ones, which error is
    // raised is not fixed.
    PyEpisodeBatch(std::size_t size, const py::object& opponents, const std::string& agent,
                   int max_points, std::uint64_t max_frames, int frame_skip,
                   const std::string& actions, std::uint32_t first_seed, int threads, bool render)
        : batch(checked_opponents(size, opponents, agent), size,
                rules(agent_sides(agent), max_points, max_frames, frame_skip, actions), first_seed,
                threads, pictures(render)) {}

    FloatArray reset(const std::vector<std::uint32_t>& seeds, const std::vector<bool>& chosen) {
        if (seeds.size() != batch.size() || chosen.size() != batch.size()) {
            throw py::value_error("reset: one seed and one choice per environment");
        }
        // std::vector<bool> packs its values into bits and has no array of bytes to point at, so
        // the choices are spread out to one byte each.
        const std::vector<std::uint8_t> flags(chosen.begin(), chosen.end());
        FloatArray observations = batch_rows();
        // Declared after the array on purpose. Allocating the array needs the GIL, and locals are
        // destroyed in reverse order, so if reset throws, the GIL is held again before the array
        // is let go.
        py::gil_scoped_release release;
        batch.reset(seeds, flags, {observations.mutable_data(), batch_values()});
        return observations;
    }

    py::tuple step(const py::array& given, const std::vector<bool>& chosen) {
        const auto n = static_cast<py::ssize_t>(batch.size());
        const auto slots = static_cast<py::ssize_t>(batch.slots());
        // Integer arrays are refused, while any width of float passes. Four environments with both
        // sides played need the shape (4, 2, 2), even where the agent has one side and the middle
        // number is 1.
        if (given.dtype().kind() != 'f' || given.ndim() != 3 || given.shape(0) != n ||
            given.shape(1) != slots || given.shape(2) != 2) {
            throw py::value_error("actions must be a float array of shape (" + std::to_string(n) +
                                  ", " + std::to_string(slots) + ", 2): jump, target_x");
        }
        // Converting comes before the check below, so what is checked is what is played: a double
        // target of 1e300 does not fit a float, turns infinite and is refused.
        const FloatArray actions = FloatArray::ensure(given);
        const float* a = actions.data();
        // Even places hold jumps and odd ones targets. An infinite jump passes; an infinite target
        // does not.
        for (py::ssize_t i = 0; i < 2 * n * slots; ++i) {
            // A NaN jump is refused as a NaN target is: neither has a meaning.
            if (!std::isfinite(a[i]) && (i % 2 == 1 || std::isnan(a[i]))) {
                // With two slots an environment takes 4 values, so a bad value at i = 13 is
                // reported as environment 13 / 4 = 3.
                throw py::value_error("actions must be finite (environment " +
                                      std::to_string(i / (2 * slots)) + ")");
            }
        }
        if (chosen.size() != batch.size())
            throw py::value_error("step: one choice per environment");
        const std::vector<std::uint8_t> flags(chosen.begin(), chosen.end());
        FloatArray observations = batch_rows();
        FloatArray rewards({n, slots});
        py::array_t<bool> terminated(n);
        py::array_t<bool> truncated(n);
        const auto size = static_cast<std::size_t>(n);
        // Ctrl-C ends a long step at its next frame; a short one is not worth the watch.
        std::optional<InterruptWatch> watch;
        // Counts every environment, chosen or not: 64 of them at a frame_skip of 32 make 2048 and
        // go unwatched, 65 make 2080 and are watched.
        if (size * static_cast<std::size_t>(batch.rules().frame_skip) > FRAMES_UNWATCHED) {
            // Built while the GIL is held, since the watch asks Python's threading module which
            // thread this is, and outside the block below so that it outlives the step.
            watch.emplace();
        }
        bool played = true;
        {
            // A library opponent that forfeits raises sandlark.ControllerForfeit from here.
            py::gil_scoped_release release;
            // The step gets plain memory and no Python objects, which lets it run without the GIL.
            // For 4 environments with 2 slots that is 16 action values, 8 rewards and 4 flags of
            // each kind.
            played = batch.step({a, 2 * size * batch.slots()}, flags,
                                {observations.mutable_data(), batch_values()},
                                {rewards.mutable_data(), size * batch.slots()},
                                {reinterpret_cast<std::uint8_t*>(terminated.mutable_data()), size},
                                {reinterpret_cast<std::uint8_t*>(truncated.mutable_data()), size},
                                watch ? watch->flag() : nullptr);
        }
        // Waits until the block has ended, because setting a Python error needs the GIL back.
        if (!played) raise_keyboard_interrupt();
        return py::make_tuple(observations, rewards, terminated, truncated);
    }

    std::size_t size() const { return batch.size(); }
    py::array_t<std::uint8_t> render(std::size_t episode) const {
        // A negative number does not get this far: pybind11 refuses it when converting to
        // std::size_t.
        if (episode >= batch.size()) throw py::index_error("render: no such environment");
        return render_frame(batch.episode(episode).match());
    }
    // Each episode's last step's events.
    py::list events() const {
        py::list out;
        for (std::size_t i = 0; i < batch.size(); ++i)
            out.append(events_list(batch.episode(i).events()));
        return out;
    }
    // Each episode's score (left, right) and frames played, as the single form's info has them.
    py::tuple scores_and_frames() const {
        const auto n = static_cast<py::ssize_t>(batch.size());
        py::array_t<std::int32_t> scores({n, py::ssize_t{2}});
        py::array_t<std::int64_t> frames(n);
        for (py::ssize_t i = 0; i < n; ++i) {
            const Match& match = batch.episode(static_cast<std::size_t>(i)).match();
            scores.mutable_at(i, 0) = match.court.get_left_score();
            scores.mutable_at(i, 1) = match.court.get_right_score();
            frames.mutable_at(i) = static_cast<std::int64_t>(match.frames);
        }
        return py::make_tuple(scores, frames);
    }

  private:
    static Pictures pictures(bool render) {
        if (!render) return Pictures::None;
        need_renderer();
        return Pictures::Load;
    }
    static std::vector<NamedController> checked_opponents(std::size_t size,
                                                          const py::object& opponents,
                                                          const std::string& agent) {
        // Comes before the opponents, since an empty list would match a size of 0 and pass their
        // length check.
        if (size == 0) throw py::value_error("a batch needs at least one environment");
        return opponents_from(opponents, size, agent_sides(agent));
    }
    // The length in floats of the array batch_rows() makes; the two must change together, or the
    // span handed to the batch would not fit its memory.
    std::size_t batch_values() const { return batch.size() * batch.slots() * OBSERVATION_SIZE; }
    FloatArray batch_rows() const {
        return FloatArray({static_cast<py::ssize_t>(batch.size()),
                           static_cast<py::ssize_t>(batch.slots()),
                           static_cast<py::ssize_t>(OBSERVATION_SIZE)});
    }

    EpisodeBatch batch;
};

}  // namespace

void bind_episodes(py::module_& m) {
    m.attr("most_frame_skip") = MOST_FRAME_SKIP;
    m.attr("action_places") = ACTION_PLACES;
    m.attr("most_points") = MOST_POINTS;
    m.attr("most_episode_frames") = MOST_EPISODE_FRAMES;
    // Each World takes one slot of Box2D's table, and its constructor throws when none is left, so
    // this limit is shared by everything in the process.
    m.attr("most_matches") = physics::MOST_WORLDS;
    // The types in py::init and the py::arg names must both follow the constructor's order. render
    // and on_display are both bool, so swapping their names would still compile.
    py::class_<PyEpisode>(m, "Episode")
        .def(py::init<const py::object&, const std::string&, int, std::uint64_t, int,
                      const std::string&, bool, bool>(),
             py::arg("opponent"), py::arg("agent"), py::arg("max_points"), py::arg("max_frames"),
             py::arg("frame_skip"), py::arg("actions"), py::arg("render"),
             py::arg("on_display") = false)
        .def("show", &PyEpisode::show)
        .def("events", &PyEpisode::events)
        .def("hide", &PyEpisode::hide)
        .def("reset", &PyEpisode::reset, py::arg("seed"))
        .def("observations", &PyEpisode::observations)
        .def("step", &PyEpisode::step, py::arg("actions"))
        .def("render", &PyEpisode::render)
        .def_property_readonly("score", &PyEpisode::score)
        .def_property_readonly("frame", &PyEpisode::frame);

    // Unlike Episode, no argument has a default here, so Python must pass all ten.
    py::class_<PyEpisodeBatch>(m, "EpisodeBatch")
        .def(py::init<std::size_t, const py::object&, const std::string&, int, std::uint64_t, int,
                      const std::string&, std::uint32_t, int, bool>(),
             py::arg("size"), py::arg("opponents"), py::arg("agent"), py::arg("max_points"),
             py::arg("max_frames"), py::arg("frame_skip"), py::arg("actions"),
             py::arg("first_seed"), py::arg("threads"), py::arg("render"))
        .def("render", &PyEpisodeBatch::render, py::arg("episode"))
        .def("reset", &PyEpisodeBatch::reset, py::arg("seeds"), py::arg("chosen"))
        .def("step", &PyEpisodeBatch::step, py::arg("actions"), py::arg("chosen"))
        .def("scores_and_frames", &PyEpisodeBatch::scores_and_frames)
        .def("events", &PyEpisodeBatch::events)
        .def_property_readonly("size", &PyEpisodeBatch::size);
}

}  // namespace python_module
