/*
 * Converts between Python objects and the game's C++ values. Going out, observations, events and
 * match figures are copied into new NumPy arrays, lists and dicts, so what Python receives does
 * not point into C++ memory. Coming in, actions, whole numbers and minutes are checked first, and
 * a bad one becomes a TypeError or ValueError that says which value was wrong. The functions keep
 * no state between calls, so they need no particular order.
 */
#include "values.h"

#include <pybind11/stl.h>

#include <cmath>
#include <stdexcept>

#include "sandlark/workbench/match_settings.h"

namespace python_module {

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
    // A Python string is a sequence too: without the second test "ab" would pass the length check
    // and fail later with a message about target_x.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) {
        throw py::type_error(who + ": an action is a pair (jump, target_x), not " +
                             std::string(py::str(py::type::of(value))));
    }
    if (py::len(value) != 2) {
        throw py::type_error(who + ": an action is a pair (jump, target_x), not " +
                             std::to_string(py::len(value)) + " items");
    }
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    // target_x is read before jump, so a pair with both wrong is reported for target_x.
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
    // Infinity passes here, unlike for target_x; True and False have already become 1.0 and 0.0 in
    // the cast.
    if (std::isnan(jump)) throw py::value_error(who + ": jump must not be NaN");
    return action_from_numbers(static_cast<float>(jump), static_cast<float>(target), form);
}

const char* side_name(bool left) {
    return left ? "left" : "right";
}

py::list events_list(std::span<const RallyEvent> events) {
    py::list out;
    // Events keep the order of the span, and an empty span gives an empty list.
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

std::uint64_t whole_number(const py::handle& value, const std::string& name, std::uint64_t low,
                           std::uint64_t most) {
    // Python's bool counts as an Integral, hence the separate test; NumPy integers qualify as
    // well, while a float such as 3.0 does not.
    const bool whole = !py::isinstance<py::bool_>(value) &&
                       py::isinstance(value, py::module_::import("numbers").attr("Integral"));
    if (whole) {
        const py::int_ number = py::reinterpret_borrow<py::object>(value);
        // Compared as Python integers, which have no size limit: with low 1, both -1 and 2**70
        // fail here and reach the ValueError below, where casting first would raise a different
        // error for them.
        const bool in_range = number.attr("__ge__")(py::int_(low)).cast<bool>() &&
                              number.attr("__le__")(py::int_(most)).cast<bool>();
        if (in_range) return number.cast<std::uint64_t>();
    }
    throw py::value_error(name + ": a whole number from " + std::to_string(low) + " to " +
                          std::to_string(most) + ", not " + std::string(py::repr(value)));
}

double checked_minutes(double minutes) {
    try {
        return check_minutes(minutes, "minutes");
    } catch (const UsageError& error) {
        // Python callers get a ValueError with the same text in place of the C++ exception type.
        throw py::value_error(error.what());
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
    d["left_touches_made"] = stats.left_touches_made;
    d["right_touches_made"] = stats.right_touches_made;
    d["longest_rally"] = stats.longest_rally;
    d["left_invalid_answers"] = stats.left_invalid_answers;
    d["right_invalid_answers"] = stats.right_invalid_answers;
    return d;
}

}  // namespace python_module
