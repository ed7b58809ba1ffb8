// sandlark.Policy: a learned policy from its weights, played in C++ or asked from Python; and the
// champion's weights.
#include <pybind11/stl.h>

#include <memory>
#include <span>
#include <string>

#include "bindings.h"
#include "sandlark/game/controllers.h"
#include "sandlark/workbench/built_ins.h"
#include "sandlark/workbench/observation.h"
#include "sandlark/workbench/policy.h"
#include "values.h"

namespace python_module {

namespace {

// A copy of a policy's weights.
FloatArray weights_array(const Policy& policy) {
    // The span only views the policy's own storage, so the numbers are copied out. Python can then
    // keep or change the array without touching the policy, even after the policy is gone.
    const std::span<const float> w = policy.weights();
    FloatArray copy(static_cast<py::ssize_t>(w.size()));
    std::copy(w.begin(), w.end(), copy.mutable_data());
    return copy;
}

// Both act and outputs read their argument through here; `asked` is the caller's name, which
// starts the error message.
sandlark_observation observation_from(const py::array& given, const std::string& asked) {
    // ensure converts what it can and otherwise gives an empty handle with the Python error
    // cleared, so `!o` has to be tested before ndim or shape is read.
    const FloatArray o = FloatArray::ensure(given);
    if (!o || o.ndim() != 1 || o.shape(0) != static_cast<py::ssize_t>(OBSERVATION_SIZE)) {
        throw py::value_error(asked + ": an observation has " + std::to_string(OBSERVATION_SIZE) +
                              " entries");
    }
    // The span's length is fixed at compile time and is not compared with the array again. Without
    // the shape check above, a shorter array would be read past its end.
    return from_vector(std::span<const float, OBSERVATION_SIZE>(o.data(), OBSERVATION_SIZE));
}

}  // namespace

void bind_policies(py::module_& m) {
    // The holder is a shared_ptr so that C++ code can share ownership of a policy with Python;
    // Rollouts.set_league takes its members that way.
    py::class_<Policy, std::shared_ptr<Policy>>(m, "Policy")
        .def(py::init([](const py::object& given) {
                 // A weights file's path, as every other entry point takes one.
                 if (py::isinstance<py::str>(given) || py::hasattr(given, "__fspath__")) {
                     // os.fspath returns a str unchanged and asks any other object for its path,
                     // so "a.bin" and pathlib.Path("a.bin") reach the loader as the same string.
                     const std::string path =
                         py::module_::import("os").attr("fspath")(given).cast<std::string>();
                     try {
                         // The lambda's return type is deduced, so this branch has to give the
                         // same std::shared_ptr<Policy> as the one for numbers below.
                         return std::make_shared<Policy>(*policy_from_file(path));
                     } catch (const std::invalid_argument& error) {
                         throw py::value_error(error.what());
                     }
                 }
                 // Any sequence of numbers: floats of any width, a list, a tuple.
                 FloatArray weights;
                 try {
                     // forcecast lets NumPy narrow doubles and integers to float, and c_style asks
                     // for one contiguous block, which the span below relies on. Unlike ensure,
                     // this constructor throws when the conversion fails.
                     weights = py::array_t<float, py::array::c_style | py::array::forcecast>(given);
                 } catch (const py::error_already_set&) {
                     throw py::type_error(
                         "Policy: weights are a sequence of numbers or a "
                         "weights file's path, not " +
                         std::string(py::str(py::type::of(given))));
                 }
                 // size() multiplies all dimensions, so a 2 by 50 matrix would otherwise pass for
                 // 100 weights. A bare number becomes a 0-dimensional array and is refused here
                 // too.
                 if (weights.ndim() != 1) {
                     throw py::value_error("Policy: weights are a flat array of numbers, not " +
                                           std::to_string(weights.ndim()) + "-dimensional");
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
        // Pickled and copied by its weights.
        .def(py::pickle([](const Policy& policy) { return py::make_tuple(weights_array(policy)); },
                        [](const py::tuple& state) {
                            // The state is the one-element tuple made above. Form and width are
                            // not stored: the restored policy gets them from its weights alone,
                            // through the same constructor that Python's numbers go through.
                            const FloatArray weights = state[0].cast<FloatArray>();
                            return std::make_shared<Policy>(std::span<const float>(
                                weights.data(), static_cast<std::size_t>(weights.size())));
                        }))
        .def(
            "act",
            [](const Policy& policy, const py::array& given) {
                const Action action = policy.act(observation_from(given, "act"));
                return py::make_tuple(action.jump, action.target_x);
            },
            py::arg("observation"))
        // The network's two outputs before they become an action: what learners sample around.
        .def(
            "outputs",
            [](const Policy& policy, const py::array& given) {
                // The argument is checked exactly as for act, so one observation can be given to
                // both and the raw pair compared with the action.
                const PolicyOutputs out = policy.outputs(observation_from(given, "outputs"));
                return py::make_tuple(out[0], out[1]);
            },
            py::arg("observation"))
        .def_property_readonly("form",
                               [](const Policy& policy) { return form_name(policy.form()); })
        .def_property_readonly("width", &Policy::width);
    // Each form's number of weights, by name.
    py::dict forms;
    // The keys come from form_name, as the `form` property's value does, so
    // policy_forms[policy.form] finds its entry.
    forms[form_name(PolicyForm::residual)] = POLICY_PARAMETERS;
    forms[form_name(PolicyForm::plain)] = PLAIN_PARAMETERS;
    forms[form_name(PolicyForm::guided)] = GUIDED_PARAMETERS;
    m.attr("policy_forms") = forms;
    // The plain and guided forms' widths, their units a layer, each told apart by its number of
    // weights.
    m.attr("plain_widths") = std::vector<std::size_t>(PLAIN_WIDTHS.begin(), PLAIN_WIDTHS.end());
    std::vector<float> scale;
    // The scales keep the table's order: number i in plain_input_scale belongs to entry i of the
    // observation.
    for (const ObservationEntry& entry : OBSERVATION_ENTRIES) scale.push_back(entry.scale);
    m.attr("plain_input_scale") = scale;
    m.attr("view_version") = VIEW_VERSION;
    // The residual form's shape and reach, for learners that build it in another framework.
    py::dict residual;
    // The values are the C++ constants themselves, so a learner that reads this dict instead of
    // writing its own numbers follows a change to them after a rebuild.
    residual["features"] = POLICY_FEATURES;
    residual["hidden"] = POLICY_HIDDEN;
    residual["outputs"] = POLICY_OUTPUTS;
    residual["target_feature"] = RESIDUAL_TARGET_FEATURE;
    residual["jump_feature"] = RESIDUAL_JUMP_FEATURE;
    residual["feature_scale"] = RESIDUAL_FEATURE_SCALE;
    residual["ball_velocity_feature"] = RESIDUAL_BALL_VELOCITY_FEATURE;
    residual["jump_distance"] = JUMP_DISTANCE;
    residual["furthest_adjustment"] = RESIDUAL_FURTHEST_ADJUSTMENT;
    residual["reach_adjustment"] = RESIDUAL_REACH_ADJUSTMENT;
    m.attr("residual_form") = residual;
    // The residual form's inputs for views, a row each: what training in Python feeds it.
    m.def(
        "residual_features",
        [](const py::array& given) {
            const FloatArray views = FloatArray::ensure(given);
            // A single view has to come as shape (1, OBSERVATION_SIZE), since a flat array is
            // refused. Zero rows are allowed and give an empty result of shape (0,
            // POLICY_FEATURES).
            if (!views || views.ndim() != 2 ||
                views.shape(1) != static_cast<py::ssize_t>(OBSERVATION_SIZE)) {
                throw py::value_error("residual_features: views of shape (n, " +
                                      std::to_string(OBSERVATION_SIZE) + ")");
            }
            FloatArray features({views.shape(0), static_cast<py::ssize_t>(POLICY_FEATURES)});
            for (py::ssize_t i = 0; i < views.shape(0); ++i) {
                const auto row = residual_features(from_vector(
                    std::span<const float, OBSERVATION_SIZE>(views.data(i, 0), OBSERVATION_SIZE)));
                // The copy writes as many values as the row holds, so residual_features must give
                // POLICY_FEATURES of them: more would run into the next row, and fewer would leave
                // entries unset.
                std::copy(row.begin(), row.end(), features.mutable_data(i, 0));
            }
            return features;
        },
        py::arg("views"));
    m.def(
        "built_in_weights",
        [](const std::string& name) {
            const BuiltIn* found = find_built_in(name);
            // An unknown name gives a null entry, and a built-in without learned weights has a
            // null `policy`. The first test must come first, because the second reads through the
            // pointer.
            if (found == nullptr || found->policy == nullptr) {
                throw py::value_error("no learned built-in named " + name);
            }
            return weights_array(*found->policy());
        },
        py::arg("name"));
}

}  // namespace python_module
