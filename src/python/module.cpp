// The Python module's native part, sandlark._sandlark: matches with native, Python or no
// controllers, the learning agent's episodes singly and in batches, headless matches for
// tournaments and their ranking. The package around it (python/sandlark) gives the
// Gymnasium-style classes and the Dask tournament.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "arena/play.h"
#include "arena/tournament.h"
#include "controller_library.h"
#include "episode.h"
#include "frame_loop.h"
#include "match.h"
#include "match_stats.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style>;

// The one off-screen renderer of the process, opened when a match first needs pictures.
class OffscreenRenderer {
  public:
    // The static local is built on the first call and reused after that. If the constructor
    // throws, C++ leaves it unbuilt, so a later call tries again; the runtime_error reaches Python
    // as a RuntimeError.
    static OffscreenRenderer& get() {
        static OffscreenRenderer renderer;
        return renderer;
    }
    RenderTarget& target() { return *target_; }

  private:
    // The hidden window has to be ready before the render target is made, because raylib needs the
    // window's graphics context to create textures. That is why target_ is filled in the body,
    // after the check, and not in the initializer list.
    OffscreenRenderer() : window(FLAG_WINDOW_HIDDEN) {
        if (!IsWindowReady()) throw std::runtime_error("cannot start an off-screen renderer");
        target_ = std::make_unique<RenderTarget>();
    }
    // Declared before target_ on purpose: members are destroyed in reverse order, so the target
    // goes while the window still exists.
    GameWindow window;
    std::unique_ptr<RenderTarget> target_;
};

// Draws the match into the shared target, reads the pixels back and copies them into a new NumPy
// array. The array owns its memory, so a later frame drawn into the same target does not change a
// picture Python has kept.
py::array_t<std::uint8_t> render_frame(const Match& match) {
    RenderTarget& target = OffscreenRenderer::get().target();
    match.compose(target.target, START_CAMERA);
    BeginTextureMode(target.target);
    const Pixels pixels = ReadPixels(TARGET_WIDTH, TARGET_HEIGHT);
    EndTextureMode();
    // Rows come first, as image libraries expect: the shape is (height, width, 3), so pixel (x, y)
    // lands at out(y, x, channel). Alpha is dropped.
    py::array_t<std::uint8_t> frame({TARGET_HEIGHT, TARGET_WIDTH, 3});
    // The unchecked view tests the number of dimensions once and then skips bounds checks on each
    // access, so the loops below must keep to exactly the shape given above.
    auto out = frame.mutable_unchecked<3>();
    for (int y = 0; y < TARGET_HEIGHT; ++y) {
        for (int x = 0; x < TARGET_WIDTH; ++x) {
            const Color c = pixels.at(x, y);
            out(y, x, 0) = c.r;
            out(y, x, 1) = c.g;
            out(y, x, 2) = c.b;
        }
    }
    return frame;
}

FloatArray observation_array(const Observation& o) {
    // Six is the length of an observation here and in the batch arrays below. The copy writes as
    // many values as o holds without checking the room, so this number must change together with
    // Observation.
    FloatArray array(6);
    std::copy(o.begin(), o.end(), array.mutable_data());
    return array;
}

// (jump, target_x) from Python: a pair whose target is a finite number.
Action action_from(const py::handle& value, const char* whose) {
    const std::string who(whose);
    // A string also counts as a Python sequence, so it is refused by name; otherwise "ab" would
    // pass the length test below as a pair. Lists, tuples and NumPy arrays get through.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) {
        throw py::type_error(who + ": an action is a pair (jump, target_x), not " +
                             std::string(py::str(py::type::of(value))));
    }
    if (py::len(value) != 2) {
        throw py::type_error(who + ": an action is a pair (jump, target_x), not " +
                             std::to_string(py::len(value)) + " items");
    }
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    double target = 0.0;
    try {
        target = pair[1].cast<double>();
    } catch (const py::cast_error&) {
        throw py::type_error(who + ": target_x must be a number, not " +
                             std::string(py::str(py::type::of(pair[1]))));
    }
    if (!std::isfinite(target)) throw py::value_error(who + ": target_x must be finite");
    bool jump = false;
    try {
        // Uses Python's own truth test, so 1, 0.5 or a NumPy bool will do for jump. An object
        // whose truth test raises, such as an array of several elements, ends in the type error
        // below.
        jump = py::bool_(pair[0]);
    } catch (const py::error_already_set&) {
        throw py::type_error(who + ": jump must be true or false");
    }
    return {jump, static_cast<float>(target)};
}

const char* side_name(bool left) {
    return left ? "left" : "right";
}

// One side of a Python match: a native controller (stepped without Python), a Python callable,
// or none (the caller gives the action on every step).
struct Side {
    // At most one of native and callable is set, and with neither the side is driven by the
    // caller. side_from keeps to this by returning as soon as it has filled one of them.
    std::optional<NamedController> native;
    py::object callable = py::none();  // a Python controller, or None
    // The action the match reads when it asks this side for an answer. PyMatch::step fills it
    // before each frame for callable and caller-driven sides; for a native side the match calls
    // the controller itself and never looks here.
    Action pending;

    bool driven_by_caller() const { return !native && callable.is_none(); }
};

// Turns what Python passed into a Side: None leaves it empty, a string or path goes to
// load_controller, and a callable is kept as it is. A load failure becomes a ValueError that
// starts with "left" or "right", so the user knows which argument was at fault.
Side side_from(py::object spec, const char* which) {
    Side side;
    if (spec.is_none()) return side;
    // The path object is replaced by what its __fspath__ returns, so a pathlib.Path carries on
    // into the string branch below.
    if (py::hasattr(spec, "__fspath__")) spec = spec.attr("__fspath__")();  // a pathlib.Path
    if (py::isinstance<py::str>(spec)) {
        try {
            side.native = load_controller(spec.cast<std::string>());
        } catch (const ControllerError& error) {
            throw py::value_error(std::string(which) + ": " + error.what());
        }
        return side;
    }
    if (PyCallable_Check(spec.ptr())) {
        side.callable = spec;
        return side;
    }
    throw py::type_error(std::string(which) +
                         ": a controller is a built-in name, a library path, a callable or None");
}

// A match driven from Python frame by frame. Python controllers are never called from inside
// Match::step: step() asks them first, stores the answers in Side::pending, and the functions
// given to the players merely hand those back. This is what lets a bad answer be refused before
// the frame is played.
class PyMatch {
  public:
    PyMatch(std::uint32_t seed, const py::object& left, const py::object& right, bool render)
        : sides{side_from(left, "left"), side_from(right, "right")}, can_render(render) {
        // Opened before the match is built with pictures, so a machine that cannot render fails in
        // the constructor and not at the first render().
        if (render) OffscreenRenderer::get();
        match = std::make_unique<Match>(render ? Pictures::Load : Pictures::None);
        match->use_simulated_clock();
        match->court.seed_serves(seed);
        for (int i = 0; i < 2; ++i) {
            Player& player = i == 0 ? match->left : match->right;
            Side& side = sides[i];
            if (side.native) {
                player.set_controller_function(side.native->function);
            } else {
                // The lambda keeps a reference into sides, so this object must not be moved or
                // copied once built. sides is declared before match, so it also outlives the
                // players that hold these lambdas.
                player.set_controller_function([&side](const Info&) { return side.pending; });
            }
        }
    }

    void step(const py::object& left, const py::object& right) {
        // Every answer is asked for and checked before the world moves, so a bad one leaves the
        // match as it was.
        const py::object given[2] = {left, right};
        Action actions[2];
        // Both sides are asked before either pending action changes, so two Python controllers see
        // the same moment of the match, and an error from the right side does not leave a new
        // action behind on the left.
        for (int i = 0; i < 2; ++i) actions[i] = action_for(i, given[i]);
        for (int i = 0; i < 2; ++i) sides[i].pending = actions[i];
        advance();
    }

    void step_many(long count) {
        if (count < 0) throw py::value_error("step_many: the number of frames must be >= 0");
        for (int i = 0; i < 2; ++i) {
            // Checked for both sides before the first frame, so a side without a controller is
            // refused with nothing played.
            if (sides[i].driven_by_caller()) {
                throw py::value_error(std::string("step_many: the ") + side_name(i == 0) +
                                      " side has no controller; step() with its action");
            }
        }
        if (sides[0].native && sides[1].native) {
            {
                // With two native sides no Python object is needed inside the loop, so the GIL is
                // released and other Python threads can run. Nothing in this block may touch
                // Python; collect_events builds lists and dicts, so it waits until the block has
                // ended.
                py::gil_scoped_release release;
                for (long n = 0; n < count; ++n) {
                    // The scores are noted before every frame so that collect_events, called once
                    // at the end, compares against the last frame only. If the left side goes from
                    // 3 to 4 in frame 5 of 10, the note reads 4 by frame 10 and no point is
                    // reported; a point in frame 10 itself is. stats_ still records every frame.
                    left_score_seen = match->court.get_left_score();
                    right_score_seen = match->court.get_right_score();
                    match->step();
                    stats_.record(*match);
                }
            }
            if (count > 0) collect_events();
            return;
        }
        // With a Python controller on either side each frame goes through step(), which calls it
        // with the GIL held. If the controller raises at the third frame, the first two stay
        // played.
        for (long n = 0; n < count; ++n) step(py::none(), py::none());
    }

    FloatArray observation(const std::string& side) const {
        return observation_array(to_observation(player(side).observe()));
    }

    py::array_t<std::uint8_t> render() const {
        if (!can_render) throw py::value_error("render: make the match with render=True");
        return render_frame(*match);
    }

    py::tuple score() const {
        return py::make_tuple(match->court.get_left_score(), match->court.get_right_score());
    }
    py::tuple touches() const {
        return py::make_tuple(match->court.get_left_touches(), match->court.get_right_touches());
    }
    bool rally_live() const { return match->court.is_rally_live(); }
    std::uint64_t frame() const { return match->frames; }
    double time() const { return match->simulated_time(); }
    // Events of the last frame only, also after step_many. collect_events starts a new list each
    // time, so a list that Python has kept is not changed by later frames.
    py::list events() const { return last_events; }
    py::dict stats() const {
        py::dict d;
        d["left_points"] = stats_.left_points;
        d["right_points"] = stats_.right_points;
        d["left_landing_points"] = stats_.left_landing_points;
        d["left_fourth_touch_points"] = stats_.left_fourth_touch_points;
        d["right_landing_points"] = stats_.right_landing_points;
        d["right_fourth_touch_points"] = stats_.right_fourth_touch_points;
        d["left_touches"] = stats_.left_touches;
        d["right_touches"] = stats_.right_touches;
        d["longest_rally"] = stats_.longest_rally;
        d["left_invalid_answers"] = stats_.left_invalid_answers;
        d["right_invalid_answers"] = stats_.right_invalid_answers;
        return d;
    }

  private:
    const Player& player(const std::string& side) const {
        if (side == "left") return match->left;
        if (side == "right") return match->right;
        throw py::value_error("side must be 'left' or 'right', not '" + side + "'");
    }

    // Finds one side's action for the coming frame without changing the match. Passing an action
    // for a side that has a controller is an error, and so is leaving it out for a side that has
    // none.
    Action action_for(int i, const py::object& given) {
        const bool left = i == 0;
        const std::string who = std::string("the ") + side_name(left) + " side";
        Side& side = sides[i];
        if (!side.driven_by_caller()) {
            if (!given.is_none()) {
                throw py::value_error(who + " is played by its controller: pass no action for it");
            }
            // A placeholder: it is stored in pending, but the player of a native side calls its
            // own function and does not read it.
            if (side.native) return {};
            const py::object answer =
                side.callable(observation_array(to_observation(player(side_name(left)).observe())));
            return action_from(answer, (who + "'s controller").c_str());
        }
        if (given.is_none()) throw py::value_error(who + " has no controller: give its action");
        return action_from(given, (who + "'s action").c_str());
    }

    // One frame, and what it brought.
    void advance() {
        // The order matters: the statistics and the events both describe the frame just played, so
        // the step comes first.
        match->step();
        stats_.record(*match);
        collect_events();
    }

    // Rebuilds last_events from the world's hit events and from the change in score since the
    // noted values. Hits come first in the list and points after them.
    void collect_events() {
        last_events = py::list();
        const Court& court = match->court;
        const b2Fixture* ball = court.get_ball_shape_id();
        for (const physics::HitEvent& hit : match->world.hit_events()) {
            if (!hit.involves(ball)) continue;
            // The ball may be either shape of the pair, so the other one is picked by comparison.
            // Only a player or the ground makes an event; hits on anything else are skipped.
            const b2Fixture* other = hit.shape_a == ball ? hit.shape_b : hit.shape_a;
            py::dict event;
            if (other == court.get_left_shape_id() || other == court.get_right_shape_id()) {
                event["kind"] = "touch";
                event["side"] = side_name(other == court.get_left_shape_id());
            } else if (other == court.get_ground_shape_id()) {
                event["kind"] = "landing";
                event["x"] = hit.point.x;
            } else {
                continue;
            }
            event["speed"] = hit.approach_speed;
            last_events.append(event);
        }
        for (const bool left : {true, false}) {
            const int score = left ? court.get_left_score() : court.get_right_score();
            int& before = left ? left_score_seen : right_score_seen;
            if (score > before) {
                // The touch count of the side that lost the point tells how it was lost: below
                // zero is reported as "fourth_touch", zero or more as "landing".
                const int other_touches =
                    left ? court.get_right_touches() : court.get_left_touches();
                py::dict event;
                event["kind"] = "point";
                event["side"] = side_name(left);
                event["by"] = other_touches < 0 ? "fourth_touch" : "landing";
                last_events.append(event);
            }
            // Updated whether or not the score rose, so each point is reported once and a score
            // that drops becomes the new starting value without an event.
            before = score;
        }
    }

    Side sides[2];
    bool can_render;
    std::unique_ptr<Match> match;
    MatchStats stats_;
    py::list last_events;
    int left_score_seen = 0;
    int right_score_seen = 0;
};

// A single learning episode, for the Gymnasium-style environment.
class PyEpisode {
  public:
    PyEpisode(const std::string& opponent, bool agent_is_left, int max_points,
              std::uint64_t max_frames, bool render)
        : can_render(render) {
        if (render) OffscreenRenderer::get();
        episode = std::make_unique<Episode>(load(opponent),
                                            EpisodeRules{agent_is_left, max_points, max_frames},
                                            render ? Pictures::Load : Pictures::None);
    }
    FloatArray reset(std::uint32_t seed) { return observation_array(episode->reset(seed)); }
    py::tuple step(const py::object& action) {
        // Checked before the episode moves, so a malformed action raises and leaves the episode
        // where it was.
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

    static Controller load(const std::string& name) { return load_named(name).function; }
    // Turns a ControllerError into a ValueError for Python. Throwing py::value_error is why
    // callers load their controllers before they release the GIL.
    static NamedController load_named(const std::string& name) {
        try {
            return load_controller(name);
        } catch (const ControllerError& error) {
            throw py::value_error(error.what());
        }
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
        : batch(size, PyEpisode::load(opponent),
                EpisodeRules{agent_is_left, max_points, max_frames}, first_seed, threads) {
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
        // An integer array is refused here even when its shape is right. The shape must be exactly
        // one row per match: a batch of 8 takes (8, 2).
        if (given.dtype().kind() != 'f' || given.ndim() != 2 || given.shape(0) != n ||
            given.shape(1) != 2) {
            throw py::value_error("actions must be a float array of shape (" + std::to_string(n) +
                                  ", 2): jump, target_x");
        }
        const FloatArray actions = FloatArray::ensure(given);
        const float* a = actions.data();
        for (py::ssize_t i = 0; i < 2 * n; ++i) {
            if (!std::isfinite(a[i])) {
                // The values lie row by row, two to a match, so dividing the index by two gives
                // the match: element 7 is target_x of match 3.
                throw py::value_error("actions must be finite (match " + std::to_string(i / 2) +
                                      ")");
            }
        }
        FloatArray observations({n, py::ssize_t{6}});
        FloatArray rewards(n);
        py::array_t<bool> terminated(n);
        py::array_t<bool> truncated(n);
        FloatArray finals({n, py::ssize_t{6}});
        // Filled with NaN beforehand, so any row the batch does not write reads as NaN in Python
        // and cannot be mistaken for an observation.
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

py::dict play_match(const std::string& left, const std::string& right, std::uint32_t seed,
                    double minutes) {
    // Written as a negated comparison so that NaN is refused too; minutes <= 0.0 would be false
    // for NaN and let it through.
    if (!(minutes > 0.0)) throw py::value_error("minutes must be above 0");
    const NamedController l = PyEpisode::load_named(left);
    const NamedController r = PyEpisode::load_named(right);
    MatchStats stats;
    {
        py::gil_scoped_release release;
        stats = play_headless(l.function, r.function, seed, minutes);
    }
    py::dict d;
    d["left"] = left;
    d["right"] = right;
    d["left_name"] = l.name;
    d["right_name"] = r.name;
    d["seed"] = seed;
    d["minutes"] = minutes;
    d["left_points"] = stats.left_points;
    d["right_points"] = stats.right_points;
    d["left_landing_points"] = stats.left_landing_points;
    d["left_fourth_touch_points"] = stats.left_fourth_touch_points;
    d["right_landing_points"] = stats.right_landing_points;
    d["right_fourth_touch_points"] = stats.right_fourth_touch_points;
    d["longest_rally"] = stats.longest_rally;
    d["left_invalid_answers"] = stats.left_invalid_answers;
    d["right_invalid_answers"] = stats.right_invalid_answers;
    return d;
}

// The arena's ranking and table over results given as (left index, right index, seed, left
// points, right points).
struct Ranked {
    std::vector<NamedController> entrants;
    // Each result points at its two controllers inside entrants, so entrants must not grow once
    // results exist, and a Ranked must not be copied: the copy's results would still point into
    // the original. Moving one is fine, since the vector keeps its storage.
    std::vector<MatchResult> results;
};

using ResultRow = std::tuple<std::size_t, std::size_t, std::uint32_t, int, int>;

Ranked ranked(const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
    Ranked r;
    // All the entrants go in before the first result takes an address, because a later push_back
    // could move them. Their functions are left empty: these entries serve for names and scores
    // and cannot be played.
    for (const std::string& name : names) r.entrants.push_back({name, {}});
    for (const auto& [left, right, seed, left_points, right_points] : rows) {
        if (left >= names.size() || right >= names.size()) throw py::index_error("no such entrant");
        MatchResult result{{&r.entrants[left], &r.entrants[right], seed, 0.0}, {}};
        result.stats.left_points = left_points;
        result.stats.right_points = right_points;
        r.results.push_back(result);
    }
    return r;
}

// For the benchmarks: seconds that Match::step alone takes to play `frames` frames of each seed,
// one match after the other, the left side played by `opponent` and the right holding a fixed
// action, as a batch's agent may.
double time_match_steps(long frames, const std::vector<std::uint32_t>& seeds,
                        const std::string& opponent, float target_x) {
    const Controller left = PyEpisode::load(opponent);
    py::gil_scoped_release release;
    double seconds = 0.0;
    for (const std::uint32_t seed : seeds) {
        // Building the match, seeding it and setting its controllers stay outside the timed part.
        // Only the loop of steps lies between the two clock readings.
        Match match(Pictures::None);
        match.use_simulated_clock();
        match.court.seed_serves(seed);
        match.left.set_controller_function(left);
        match.right.set_controller_function([=](const Info&) { return Action{false, target_x}; });
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i) match.step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds;
}

}  // namespace

PYBIND11_MODULE(_sandlark, m) {
    m.doc() = "Sandlark's match, episodes and tournaments (native part)";

    // The defaults give both sides a built-in controller, so Match().step() works without actions.
    // Passing None for a side is different: the caller must then give that side's action on every
    // step, and step_many refuses to run.
    py::class_<PyMatch>(m, "Match")
        .def(py::init<std::uint32_t, const py::object&, const py::object&, bool>(),
             py::arg("seed") = 1, py::arg("left") = "dummy_shooter",
             py::arg("right") = "simple_prediction", py::arg("render") = false)
        .def("step", &PyMatch::step, py::arg("left") = py::none(), py::arg("right") = py::none())
        .def("step_many", &PyMatch::step_many, py::arg("n"))
        .def("observation", &PyMatch::observation, py::arg("side"))
        .def("render", &PyMatch::render)
        .def_property_readonly("score", &PyMatch::score)
        .def_property_readonly("touches", &PyMatch::touches)
        .def_property_readonly("rally_live", &PyMatch::rally_live)
        .def_property_readonly("frame", &PyMatch::frame)
        .def_property_readonly("time", &PyMatch::time)
        .def_property_readonly("events", &PyMatch::events)
        .def_property_readonly("stats", &PyMatch::stats);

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

    m.def("play_match", &play_match, py::arg("left"), py::arg("right"), py::arg("seed"),
          py::arg("minutes"));
    m.def(
        "standings",
        [](const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
            // Kept in a local while rank runs, since the results point into r.entrants. A row that
            // names an entrant outside the list raises an IndexError before anything is ranked.
            const Ranked r = ranked(names, rows);
            py::list out;
            for (const Standing& s : rank(r.entrants, r.results)) {
                py::dict d;
                d["controller"] = names[s.entrant];
                d["points_won"] = s.points_won;
                d["points_played"] = s.points_played;
                d["share"] = s.share;
                d["low"] = s.low;
                d["high"] = s.high;
                out.append(d);
            }
            return out;
        },
        py::arg("names"), py::arg("results"));
    m.def(
        "tournament_table",
        [](const std::vector<std::string>& names, const std::vector<ResultRow>& rows) {
            const Ranked r = ranked(names, rows);
            return tournament_table(r.entrants, r.results);
        },
        py::arg("names"), py::arg("results"));
    m.def("time_match_steps", &time_match_steps, py::arg("frames"), py::arg("seeds"),
          py::arg("opponent") = "dummy_shooter", py::arg("target_x") = 8.0f);
    // Loads the controller just to see whether it can be loaded, then drops it. It returns the
    // controller's own name, or raises the ValueError that load_named makes from the failure.
    m.def(
        "check_controller",
        [](const std::string& name) { return PyEpisode::load_named(name).name; }, py::arg("name"));
    m.def("set_picture_folder", &set_picture_folder, py::arg("folder"));
}
