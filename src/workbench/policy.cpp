/*
 * Plays a match from a small neural network's weights, and loads such weights from a text file.
 * The number of weights alone decides the form: residual corrects the simple prediction
 * controller's answer, plain sees the scaled observation, and guided sees the residual features
 * through the plain form's network. An observation goes to features, then to two raw outputs, then
 * to an action. outputs and action split that path so that a caller can change the outputs in
 * between, as the rollouts do with drawn samples. policy_controller wraps a shared policy as a
 * controller that observes the match itself.
 */
#include "sandlark/workbench/policy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "sandlark/game/controllers.h"
#include "sandlark/text.h"
#include "sandlark/workbench/named_file.h"
#include "sandlark/workbench/observation.h"

namespace {

// weights * in + bias, the weights a row per output: each network's last layer.
void linear_layer(const float* weights, const float* bias, std::span<const float> in,
                  std::span<float> out) {
    // Row k starts at k * in.size(): with 3 inputs, output 1 uses weights 3 to 5. `out` must not
    // overlap `in`, which is read again for each output.
    for (std::size_t k = 0; k < out.size(); ++k) {
        float sum = bias[k];
        for (std::size_t i = 0; i < in.size(); ++i) sum += weights[k * in.size() + i] * in[i];
        out[k] = sum;
    }
}

// tanh(weights * in + bias): every other layer.
void tanh_layer(const float* weights, const float* bias, std::span<const float> in,
                std::span<float> out) {
    linear_layer(weights, bias, in, out);
    for (float& value : out) value = std::tanh(value);
}

using PolicyFeatures = std::array<float, POLICY_FEATURES>;

// The view scaled to about one, and the prediction's own answer.
PolicyFeatures policy_features(const sandlark_observation& o, const Action& predicted) {
    // Weights meet these numbers by position, so moving an entry or changing its divisor changes
    // how already trained residual and guided policies play.
    return {o.player_position.x / 10.0f,
            o.player_position.y / 2.0f,
            o.player_velocity.x / 10.0f,
            o.player_velocity.y / 10.0f,
            o.opponent_position.x / 10.0f,
            o.opponent_position.y / 2.0f,
            o.opponent_velocity.x / 10.0f,
            o.opponent_velocity.y / 10.0f,
            o.ball_position.x / 10.0f,
            o.ball_position.y / 10.0f,
            o.ball_velocity.x / RESIDUAL_FEATURE_SCALE,
            o.ball_velocity.y / RESIDUAL_FEATURE_SCALE,
            static_cast<float>(o.touches_used) / 3.0f,
            static_cast<float>(o.opponent_touches_used) / 3.0f,
            o.rally_live != 0 ? 1.0f : 0.0f,
            o.can_jump != 0 ? 1.0f : 0.0f,
            predicted.target_x / RESIDUAL_FEATURE_SCALE,
            predicted.jump ? 1.0f : 0.0f,
            (o.ball_position.x - o.player_position.x) / 5.0f,
            (o.ball_position.y - o.player_position.y) / 5.0f};
}

// The inputs of the plain form and of the guided one.
constexpr std::array<std::size_t, 2> NETWORK_INPUTS = {OBSERVATION_SIZE, POLICY_FEATURES};

// The hidden width whose plain network over `inputs` entries has exactly this many weights, or 0
// for none; callers test the 0 as "no match".
std::size_t width_over(std::size_t inputs, std::size_t weight_count) {
    for (const std::size_t width : PLAIN_WIDTHS) {
        if (weight_count == plain_parameters(inputs, width)) return width;
    }
    return 0;
}

// "a or b" of the counts a network over `inputs` entries has.
std::string network_counts(std::size_t inputs) {
    std::string counts;
    for (const std::size_t width : PLAIN_WIDTHS) {
        counts += (counts.empty() ? "" : " or ") + std::to_string(plain_parameters(inputs, width));
    }
    return counts;
}

}  // namespace

std::array<float, POLICY_FEATURES> residual_features(const sandlark_observation& o) {
    return policy_features(o, simple_prediction_controller(info_of(o)));
}

// Brings weights trained on an older view up to the present one. An entry counts as known if it
// was introduced no later than `view`; the others get zero weights in widened_plain_weights. A
// view newer than VIEW_VERSION is refused, since its entries are not in this table.
std::vector<float> weights_for_this_view(std::vector<float> weights, int view) {
    if (view < 1) {
        throw std::invalid_argument("trained on view " + std::to_string(view) +
                                    ": views are numbered from 1");
    }
    if (view > VIEW_VERSION) {
        throw std::invalid_argument("trained on view " + std::to_string(view) +
                                    ", newer than this Sandlark's (" +
                                    std::to_string(VIEW_VERSION) + ")");
    }
    std::array<bool, OBSERVATION_SIZE> known{};
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) {
        known[i] = OBSERVATION_ENTRIES[i].since <= view;
    }
    return widened_plain_weights(weights, known);
}

// Adds zero weights for the entries not known, so the network's sums, and with them its answers,
// stay as they were trained. With entries known, known, new and two units, the rows (a b)(c d)
// become (a b 0)(c d 0).
std::vector<float> widened_plain_weights(std::span<const float> weights,
                                         std::span<const bool> known) {
    const auto inputs = static_cast<std::size_t>(std::count(known.begin(), known.end(), true));
    const auto width = std::find_if(PLAIN_WIDTHS.begin(), PLAIN_WIDTHS.end(), [&](auto units) {
        return weights.size() == plain_parameters(inputs, units);
    });
    // Nothing to add, or no plain network over the known entries has this count, as with the other
    // forms: the weights go back unchanged, and Policy's constructor judges their number.
    if (inputs == known.size() || width == PLAIN_WIDTHS.end()) {
        return {weights.begin(), weights.end()};
    }
    // The first layer is a row of weights per unit, one per input: each row gains the new
    // entries' zeros in their places.
    std::vector<float> widened;
    widened.reserve(plain_parameters(known.size(), *width));
    auto from = weights.begin();
    for (std::size_t unit = 0; unit < *width; ++unit) {
        for (const bool had : known) widened.push_back(had ? *from++ : 0.0f);
    }
    // `from` now stands at the first layer's biases. From there on the sizes depend on the width
    // alone, so the rest is copied as it is.
    widened.insert(widened.end(), from, weights.end());
    return widened;
}

// Tries the plain inputs before the guided ones, the same order as policy_form, so form and width
// agree. It gives 0 if neither fits; the residual form never reads the width.
std::size_t plain_width(std::size_t weight_count) {
    for (const std::size_t inputs : NETWORK_INPUTS) {
        if (const std::size_t width = width_over(inputs, weight_count)) return width;
    }
    return 0;
}

// Works only while the forms' weight counts differ: on a tie the earlier test would win and the
// weights would be read in the wrong layout. Changing a width or the number of inputs must keep
// them apart.
PolicyForm policy_form(std::size_t weight_count) {
    if (weight_count == POLICY_PARAMETERS) return PolicyForm::residual;
    if (width_over(OBSERVATION_SIZE, weight_count) != 0) return PolicyForm::plain;
    if (width_over(POLICY_FEATURES, weight_count) != 0) return PolicyForm::guided;
    throw std::invalid_argument("a policy has " + std::to_string(POLICY_PARAMETERS) +
                                " weights (residual), " + network_counts(OBSERVATION_SIZE) +
                                " (plain) or " + network_counts(POLICY_FEATURES) +
                                " (guided), not " + std::to_string(weight_count));
}

const char* form_name(PolicyForm form) {
    switch (form) {
        case PolicyForm::residual: return "residual";
        case PolicyForm::plain: return "plain";
        case PolicyForm::guided: return "guided";
    }
    return "";
}

// policy_form throws on a count that fits no form, so a constructed policy has a layout its
// weights fill. The finiteness test matters because one NaN would spread through the layers into
// the action.
Policy::Policy(std::span<const float> weights)
    : weights_(weights.begin(), weights.end()),
      form_(policy_form(weights.size())),
      width_(plain_width(weights.size())) {
    for (const float w : weights_) {
        if (!std::isfinite(w)) throw std::invalid_argument("a policy's weights must be finite");
    }
}

// The same answer as action(o, outputs(o)), but the residual form runs the prediction controller
// once here instead of twice.
Action Policy::act(const sandlark_observation& o) const {
    if (form_ != PolicyForm::residual) return plain_action(outputs(o));
    const Action predicted = simple_prediction_controller(info_of(o));
    return residual_action(o, predicted, residual_outputs(o, predicted));
}

PolicyOutputs Policy::outputs(const sandlark_observation& o) const {
    switch (form_) {
        case PolicyForm::plain: return plain_outputs(o);
        case PolicyForm::guided: return network_outputs(residual_features(o));
        case PolicyForm::residual: break;
    }
    return residual_outputs(o, simple_prediction_controller(info_of(o)));
}

// `outputs` need not be the network's own: the rollouts pass a sample drawn around them, and it
// becomes an action by the same rule as in a match.
Action Policy::action(const sandlark_observation& o, const PolicyOutputs& outputs) const {
    if (form_ != PolicyForm::residual) return plain_action(outputs);
    return residual_action(o, simple_prediction_controller(info_of(o)), outputs);
}

// One hidden layer. The weights lie end to end as hidden weights, hidden biases, output weights
// and output biases, and each pointer starts where the block before it ends.
PolicyOutputs Policy::residual_outputs(const sandlark_observation& o,
                                       const Action& predicted) const {
    const PolicyFeatures features = policy_features(o, predicted);
    const float* hidden_weights = weights_.data();
    const float* hidden_bias = hidden_weights + POLICY_HIDDEN * POLICY_FEATURES;
    const float* output_weights = hidden_bias + POLICY_HIDDEN;
    const float* output_bias = output_weights + POLICY_OUTPUTS * POLICY_HIDDEN;
    std::array<float, POLICY_HIDDEN> hidden;
    tanh_layer(hidden_weights, hidden_bias, features, hidden);
    PolicyOutputs outputs;
    linear_layer(output_weights, output_bias, hidden, outputs);
    return outputs;
}

// tanh bounds both corrections: the target moves by at most RESIDUAL_FURTHEST_ADJUSTMENT and the
// reach by at most RESIDUAL_REACH_ADJUSTMENT. Outputs of zero leave the target as predicted and
// the reach at JUMP_DISTANCE. The distance is compared squared: 0.6 across and 0.8 up give 1.0, a
// jump if the reach is above 1.
Action Policy::residual_action(const sandlark_observation& o, const Action& predicted,
                               const PolicyOutputs& outputs) {
    const float further = std::tanh(outputs[0]);
    const float nearer = std::tanh(outputs[1]);
    const float dx = o.ball_position.x - o.player_position.x;
    const float dy = o.ball_position.y - o.player_position.y;
    const float reach = JUMP_DISTANCE + RESIDUAL_REACH_ADJUSTMENT * nearer;
    // The prediction's target as its feature scales it, there and back: the champion learned
    // with it so rounded, and plays exactly its matches only so.
    const float target = predicted.target_x / RESIDUAL_FEATURE_SCALE * RESIDUAL_FEATURE_SCALE;
    return {dx * dx + dy * dy < reach * reach, target + RESIDUAL_FURTHEST_ADJUSTMENT * further};
}

PolicyOutputs Policy::plain_outputs(const sandlark_observation& o) const {
    ObservationVector in = to_vector(o);
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) in[i] /= OBSERVATION_ENTRIES[i].scale;
    return network_outputs(in);
}

// Two hidden layers of width_ units and a linear last one, for the plain and guided forms;
// in.size() must be the input count the weights were matched with, or each later offset is wrong.
PolicyOutputs Policy::network_outputs(std::span<const float> in) const {
    // Buffers on the stack have the widest size, and the spans below use only their first width_
    // units, so a decision allocates nothing here.
    constexpr std::size_t WIDEST = *std::max_element(PLAIN_WIDTHS.begin(), PLAIN_WIDTHS.end());
    std::array<float, WIDEST> first_units, second_units;
    const std::span first(first_units.data(), width_), second(second_units.data(), width_);
    const float* w = weights_.data();
    tanh_layer(w, w + width_ * in.size(), in, first);
    // Steps over the layer just used, its weights and then one bias per unit.
    w += width_ * in.size() + width_;
    tanh_layer(w, w + width_ * width_, first, second);
    w += width_ * width_ + width_;
    PolicyOutputs outputs;
    linear_layer(w, w + PLAIN_OUTPUTS * width_, second, outputs);
    return outputs;
}

Action Policy::plain_action(const PolicyOutputs& outputs) {
    constexpr float HALF = observation_bounds::HALF_COURT / 2.0f;
    // tanh spreads the target over 0 to HALF_COURT: an output of 0 aims at the middle, HALF. A
    // sampled jump of 1 or 0 passes the same threshold as a raw output.
    return {outputs[1] > 0.0f, HALF + HALF * std::tanh(outputs[0])};
}

// The maker is called per side and binds that side's match by reference, so the match must outlive
// the controller made. The Info it is handed goes unused, as it holds less than the policy's view.
// The policy is shared, not copied, by the controllers made.
NamedController policy_controller(std::string name, std::shared_ptr<const Policy> policy) {
    ControllerMaker make = [policy = std::move(policy)](const MatchSide& side) {
        Controller function = [policy, &match = side.match, left = side.left](const Info&) {
            return policy->act(observe_match(match, left));
        };
        return SideController{std::move(function), nullptr, nullptr};
    };
    return {std::move(name), std::move(make)};
}

// Reads numbers separated by blanks, commas or line ends. Lines starting with // are comments, and
// one such as "// view 2" names the view the weights were trained on; without one it is view 1,
// and the last one counts.
std::shared_ptr<const Policy> policy_from_file(const std::string& path) {
    constexpr std::size_t MOST_BYTES = 1 << 20;  // far more than either form needs
    const std::string named = "weights file '" + sandlark::printable(path) + "'";
    std::istringstream file(read_named_file(path, MOST_BYTES, named));
    std::vector<float> weights;
    int view = 1;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.find_first_not_of(" \t\r") != std::string::npos &&
            line.substr(line.find_first_not_of(" \t\r")).starts_with("//")) {
            std::istringstream comment(line);
            std::string slashes, word;
            int said = 0;
            // The slashes must stand apart: in "//view 2" the first word is "//view", so the line
            // is a plain comment.
            if (comment >> slashes >> word >> said && word == "view") view = said;
            continue;
        }
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            float value = 0.0f;
            const auto [end, error] =
                std::from_chars(word.data(), word.data() + word.size(), value);
            // The whole word must be a number, so "1.5f" is refused, and so is a // after numbers
            // on a line. from_chars does take "nan" and "inf"; Policy's constructor turns those
            // down.
            if (error != std::errc() || end != word.data() + word.size()) {
                throw std::invalid_argument(named + ": not a number on line " +
                                            std::to_string(number) + ": '" +
                                            sandlark::printable(word.substr(0, 40)) + "'");
            }
            weights.push_back(value);
        }
    }
    // Errors about the view, the count or non-finite weights do not know the file, so its name is
    // put in front here.
    try {
        return std::make_shared<const Policy>(weights_for_this_view(std::move(weights), view));
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(named + ": " + error.what());
    }
}
