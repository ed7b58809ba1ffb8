// sandlark.Match: a headless match whose sides are native controllers, Python callables or the
// caller, with its observations, figures, events and pictures.
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "controllers_from_python.h"
#include "interrupt.h"
#include "sandlark/workbench/episode.h"
#include "sandlark/workbench/headless_match.h"
#include "values.h"
#include "window.h"

namespace python_module {

namespace {

// One side of a Python match: a native controller (stepped without Python), a Python callable,
// or none (the caller gives the action on every step).
struct Side {
    // At most one of this and `callable` is set; with neither, the caller drives the side.
    std::optional<NamedController> native;
    py::object callable = py::none();  // a Python controller, or None
    // Written by step() before the world moves and read back by the function controller_of()
    // makes; a native side never reads it.
    Action pending;

    bool driven_by_caller() const { return !native && callable.is_none(); }
};

// Native forms are tried first, so a string is always taken as a name or path, and one that cannot
// be loaded raises ValueError. The TypeError is left for objects of no accepted kind.
Side side_from(py::object spec, const char* which) {
    Side side;
    if (spec.is_none()) return side;
    side.native = native_controller(spec, which);
    if (side.native) return side;
    if (PyCallable_Check(spec.ptr())) {
        side.callable = spec;
        return side;
    }
    throw py::type_error(
        std::string(which) +
        ": a controller is a built-in name, a library path, a Policy, a callable or None");
}

// What the player runs: the native controller made for this match, or the answer the step
// asked for beforehand.
NamedController controller_of(Side& side) {
    if (side.native) return *side.native;
    // Captures the Side by reference, so that Side must stay at the same address for as long as
    // the match can step.
    return {"python", [&side](const Info&) { return side.pending; }};
}

class PyMatch {
  public:
    PyMatch(const py::object& seed, const py::object& left, const py::object& right, bool render)
        : sides{side_from(left, "left"), side_from(right, "right")}, can_render(render) {
        const auto served = static_cast<std::uint32_t>(whole_number(seed, "seed", 0, UINT32_MAX));
        if (render) need_renderer();
        headless =
            std::make_unique<HeadlessMatch>(controller_of(sides[0]), controller_of(sides[1]),
                                            served, render ? Pictures::Load : Pictures::None);
        headless->throw_if_forfeited();
    }

    void step(const py::object& left, const py::object& right) {
        check_idle();
        // Every answer is asked for and checked before the world moves, so a bad one leaves the
        // match as it was.
        const py::object given[2] = {left, right};
        Action actions[2];
        for (int i = 0; i < 2; ++i) actions[i] = action_for(i, given[i]);
        for (int i = 0; i < 2; ++i) sides[i].pending = actions[i];
        advance();
    }

    void step_many(const py::object& frames) {
        const std::uint64_t count = whole_number(frames, "step_many: n", 0, MOST_EPISODE_FRAMES);
        for (int i = 0; i < 2; ++i) {
            if (sides[i].driven_by_caller()) {
                throw py::value_error(std::string("step_many: the ") + side_name(i == 0) +
                                      " side has no controller; step() with its action");
            }
        }
        check_idle();
        if (sides[0].native && sides[1].native) {
            // Ctrl-C ends a long run at its next frame; the frames played stay played.
            std::optional<InterruptWatch> watch;
            if (count > FRAMES_UNWATCHED) watch.emplace();
            {
                const Busy busy(stepping);
                py::gil_scoped_release release;
                for (std::uint64_t n = 0; n < count && !(watch && watch->interrupted()); ++n) {
                    advance_quietly();
                }
            }
            if (count > 0) collect_events();
            if (watch && watch->interrupted()) raise_keyboard_interrupt();
            return;
        }
        // Python runs at every frame here, and its own handler raises KeyboardInterrupt.
        for (std::uint64_t n = 0; n < count; ++n) step(py::none(), py::none());
    }

    FloatArray observation(const std::string& side) const {
        check_idle();
        return game_view_array(player(is_left(side)).observe());
    }
    // The match, for Python's calls: never while another thread steps it.
    const Match& match() const {
        check_idle();
        return headless->match();
    }

    py::array_t<std::uint8_t> render() const {
        if (!can_render) throw py::value_error("render: make the match with render=True");
        return render_frame(match());
    }

    py::tuple score() const {
        return py::make_tuple(match().court.get_left_score(), match().court.get_right_score());
    }
    py::tuple touches_left() const {
        return py::make_tuple(match().court.get_left_touches(), match().court.get_right_touches());
    }
    bool rally_live() const { return match().court.is_rally_live(); }
    std::uint64_t frame() const { return match().frames; }
    double time() const { return match().simulated_time(); }
    py::list events() const { return last_events; }
    py::dict stats() const { return stats_dict(stats_); }

  private:
    // step_many lets go of the GIL while it steps: another thread could then call into the
    // same match, whose world is not made for two threads at once. The flag is only read and
    // written with the GIL held, so it needs no lock of its own.
    struct Busy {
        explicit Busy(bool& flag) : flag(flag) { flag = true; }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        ~Busy() { flag = false; }
        bool& flag;
    };
    void check_idle() const {
        if (stepping) {
            throw std::runtime_error(
                "this Match is being stepped by another thread: one thread at a time may use a "
                "match");
        }
    }

    const Player& player(bool left) const {
        return left ? headless->match().left : headless->match().right;
    }
    static bool is_left(const std::string& side) {
        if (side == "left") return true;
        if (side == "right") return false;
        throw py::value_error("side must be 'left' or 'right', not '" + side + "'");
    }

    // Settles one side's action for the coming frame. An action passed for a side with a
    // controller is an error, and so is a missing one for a side without. A native side gets an
    // empty Action as a placeholder, because its controller decides inside the match. A callable
    // is given its own side's observation, and its answer is checked like a caller's action.
    Action action_for(int i, const py::object& given) {
        const bool left = i == 0;
        const std::string who = std::string("the ") + side_name(left) + " side";
        Side& side = sides[i];
        if (!side.driven_by_caller()) {
            if (!given.is_none()) {
                throw py::value_error(who + " is played by its controller: pass no action for it");
            }
            if (side.native) return {};
            const py::object answer = side.callable(game_view_array(player(left).observe()));
            return action_from(answer, who + "'s controller");
        }
        if (given.is_none()) throw py::value_error(who + " has no controller: give its action");
        return action_from(given, who + "'s action");
    }

    // One frame and its figures.
    void advance_quietly() {
        if (!headless->step()) headless->throw_if_forfeited();
        stats_.record(headless->match());
    }

    // One frame, and what it brought.
    void advance() {
        advance_quietly();
        collect_events();
    }

    // The last frame's events, as the rules saw them.
    void collect_events() { last_events = events_list(headless->events()); }

    Side sides[2];
    bool can_render;
    bool stepping = false;  // step_many is under way without the GIL
    std::unique_ptr<HeadlessMatch> headless;
    MatchStats stats_;
    py::list last_events;
};

}  // namespace

void bind_match(py::module_& m) {
    py::class_<PyMatch>(m, "Match")
        .def(py::init<const py::object&, const py::object&, const py::object&, bool>(),
             py::arg("seed") = 1, py::arg("left") = "dummy_shooter",
             py::arg("right") = "simple_prediction", py::arg("render") = false)
        .def("step", &PyMatch::step, py::arg("left") = py::none(), py::arg("right") = py::none())
        .def("step_many", &PyMatch::step_many, py::arg("n"))
        .def("observation", &PyMatch::observation, py::arg("side"))
        .def("render", &PyMatch::render)
        .def_property_readonly("score", &PyMatch::score)
        .def_property_readonly("touches_left", &PyMatch::touches_left)
        .def_property_readonly("rally_live", &PyMatch::rally_live)
        .def_property_readonly("frame", &PyMatch::frame)
        .def_property_readonly("time", &PyMatch::time)
        .def_property_readonly("events", &PyMatch::events)
        .def_property_readonly("stats", &PyMatch::stats);
}

}  // namespace python_module
