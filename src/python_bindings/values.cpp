#include "values.h"

#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "sandlark/game/frame_loop.h"
#include "sandlark/workbench/match_settings.h"
#include "sandlark/workbench/policy.h"

namespace python_module {

namespace {

// The one renderer of the process (the renderer draws in one window), opened when a match first
// needs pictures: a hidden window on the display where one answers, shown while a person watches
// an environment, so that drawing off screen and showing a window may come in any order.
class Renderer {
  public:
    static Renderer& get(bool on_display) {
        static std::unique_ptr<Renderer> renderer;
        if (!renderer) renderer.reset(new Renderer());
        if (on_display && !IsWindowOnDisplay()) {
            throw py::value_error(
                "render_mode='human': no display could be reached (is DISPLAY "
                "set and its X server running?)");
        }
        return *renderer;
    }
    RenderTarget& target() { return *target_; }

  private:
    Renderer() : window(FLAG_WINDOW_HIDDEN | FLAG_WINDOW_MAY_SHOW | FLAG_WINDOW_RESIZABLE) {
        if (!IsWindowReady()) throw py::value_error("cannot start a renderer");
        target_ = std::make_unique<RenderTarget>();
    }
    GameWindow window;
    std::unique_ptr<RenderTarget> target_;
};

}  // namespace

void show_frame(const Match& match) {
    Renderer& renderer = Renderer::get(true);
    ClearWindowState(FLAG_WINDOW_HIDDEN);
    match.compose(renderer.target().target, START_CAMERA);
    PresentLetterboxed(renderer.target().target);  // at 60 frames a second, as the game
}

void hide_display() {
    SetWindowState(FLAG_WINDOW_HIDDEN);
}

py::array_t<std::uint8_t> render_frame(const Match& match) {
    const Pixels pixels = compose_pixels(match, Renderer::get(false).target());
    py::array_t<std::uint8_t> frame({TARGET_HEIGHT, TARGET_WIDTH, 3});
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

FloatArray observation_array(const ObservationVector& o) {
    FloatArray array(static_cast<py::ssize_t>(o.size()));
    std::copy(o.begin(), o.end(), array.mutable_data());
    return array;
}

FloatArray game_view_array(const Info& info) {
    const std::array<float, GAME_VIEW_SIZE> entries = game_view_vector(info);
    FloatArray array(static_cast<py::ssize_t>(entries.size()));
    std::copy(entries.begin(), entries.end(), array.mutable_data());
    return array;
}

Action action_from(const py::handle& value, const std::string& who, ActionForm form) {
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
    double jump = 0.0;
    try {
        jump = pair[0].cast<double>();
    } catch (const py::cast_error&) {
        throw py::type_error(who + ": jump must be a number or true or false, not " +
                             std::string(py::str(py::type::of(pair[0]))));
    }
    if (std::isnan(jump)) throw py::value_error(who + ": jump must not be NaN");
    return action_from_numbers(static_cast<float>(jump), static_cast<float>(target), form);
}

const char* side_name(bool left) {
    return left ? "left" : "right";
}

namespace {
PyObject* forfeit_type = nullptr;

std::string forfeit_message(const ControllerForfeit& forfeit) {
    return std::string("the ") + side_name(forfeit.left) +
           " side's controller forfeited: " + forfeit.what() +
           (forfeit.frame ? " at frame " + std::to_string(*forfeit.frame) : "");
}
}  // namespace

void bind_forfeit(py::module_& m) {
    static py::exception<ControllerForfeit> type(m, "ControllerForfeit", PyExc_RuntimeError);
    forfeit_type = type.ptr();
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const ControllerForfeit& forfeit) {
            PyErr_SetString(forfeit_type, forfeit_message(forfeit).c_str());
        }
    });
}

void raise_forfeit(const std::string& message) {
    PyErr_SetString(forfeit_type, message.c_str());
    throw py::error_already_set();
}

NamedController opponent_from(const py::handle& spec) {
    std::optional<NamedController> opponent = native_controller(spec, "opponent");
    if (!opponent) {
        throw py::type_error(
            "opponent: a built-in name, a library path or a sandlark.Policy, not " +
            std::string(py::str(py::type::of(spec))));
    }
    return *std::move(opponent);
}

py::list events_list(std::span<const RallyEvent> events) {
    py::list out;
    for (const RallyEvent& e : events) {
        py::dict event;
        switch (e.kind) {
            case RallyEvent::Kind::touch:
                event["kind"] = "touch";
                event["side"] = side_name(e.left);
                event["speed"] = e.speed;
                break;
            case RallyEvent::Kind::landing:
                event["kind"] = "landing";
                event["x"] = e.x;
                event["speed"] = e.speed;
                break;
            case RallyEvent::Kind::point:
                event["kind"] = "point";
                event["side"] = side_name(e.left);
                event["by"] = name_of(e.cause);
                break;
        }
        out.append(event);
    }
    return out;
}

double checked_minutes(double minutes) {
    try {
        return check_minutes(minutes, "minutes");
    } catch (const UsageError& error) {
        throw py::value_error(error.what());
    }
}

NamedController load_named(const std::string& name, const SandboxSettings& settings) {
    try {
        return load_controller(name, settings);
    } catch (const ControllerError& error) {
        throw py::value_error(error.what());
    }
}

std::optional<NamedController> native_controller(py::handle spec, const std::string& which) {
    if (py::isinstance<Policy>(spec)) {
        return policy_controller("policy", spec.cast<std::shared_ptr<Policy>>());
    }
    py::object named = py::reinterpret_borrow<py::object>(spec);
    if (py::hasattr(named, "__fspath__")) named = named.attr("__fspath__")();  // a pathlib.Path
    if (!py::isinstance<py::str>(named)) return std::nullopt;
    try {
        return load_controller(named.cast<std::string>());
    } catch (const ControllerError& error) {
        throw py::value_error(which + ": " + error.what());
    }
}

py::dict stats_dict(const MatchStats& stats) {
    py::dict d;
    d["left_points"] = stats.left_points;
    d["right_points"] = stats.right_points;
    d["left_landing_points"] = stats.left_landing_points;
    d["left_fourth_touch_points"] = stats.left_fourth_touch_points;
    d["right_landing_points"] = stats.right_landing_points;
    d["right_fourth_touch_points"] = stats.right_fourth_touch_points;
    d["left_touches"] = stats.left_touches;
    d["right_touches"] = stats.right_touches;
    d["longest_rally"] = stats.longest_rally;
    d["left_invalid_answers"] = stats.left_invalid_answers;
    d["right_invalid_answers"] = stats.right_invalid_answers;
    return d;
}

void need_renderer(bool on_display) {
    Renderer::get(on_display);
}

void bind_view(py::module_& m) {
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
}

}  // namespace python_module
