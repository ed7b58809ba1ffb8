// Learned controllers: small neural networks whose weights come from training. Three forms, told
// apart by their number of weights:
//   residual  adjusts what the simple prediction would do (where to run, how near the ball to
//             jump); with every weight zero it plays like the prediction. The champion is one.
//   plain     a network over the whole view and nothing else, no built-in controller inside;
//             with every weight zero it waits in the middle of its half and never jumps. The
//             apprentice is one.
//   guided    the plain form's network over what the residual form reads: the view without the
//             score and the clock, the prediction's answer among them; it plays as the plain
//             form does, and with every weight zero waits and never jumps as it does.
#pragma once

#include <sandlark/controller.h>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandlark/game/controller.h"
#include "sandlark/workbench/observation.h"

enum class PolicyForm { residual, plain, guided };

// Each form's weights are laid out layer by layer: the layer's weights (a row per unit of the
// layer), then its biases.

// Residual: the view scaled to about one and the prediction's own answer, 16 tanh units, two
// tanh outputs: run further than the prediction, up to RESIDUAL_FURTHEST_ADJUSTMENT; jump nearer
// or later, the jump distance moved by up to RESIDUAL_REACH_ADJUSTMENT.
inline constexpr std::size_t POLICY_FEATURES = 20;
inline constexpr std::size_t POLICY_HIDDEN = 16;
inline constexpr std::size_t POLICY_OUTPUTS = 2;
inline constexpr std::size_t POLICY_PARAMETERS = POLICY_HIDDEN * POLICY_FEATURES + POLICY_HIDDEN +
                                                 POLICY_OUTPUTS * POLICY_HIDDEN + POLICY_OUTPUTS;
inline constexpr float RESIDUAL_FURTHEST_ADJUSTMENT = 3.0f;  // metres
inline constexpr float RESIDUAL_REACH_ADJUSTMENT = 1.5f;     // metres
// The prediction's target is this feature, divided by this scale (that of distances along the
// court); its jump (1 or 0) the next.
inline constexpr std::size_t RESIDUAL_TARGET_FEATURE = 16;
inline constexpr std::size_t RESIDUAL_JUMP_FEATURE = RESIDUAL_TARGET_FEATURE + 1;
inline constexpr float RESIDUAL_FEATURE_SCALE = 10.0f;
// The ball's velocity is this feature (x) and the next (y), on the same scale.
inline constexpr std::size_t RESIDUAL_BALL_VELOCITY_FEATURE = 10;

// What the residual form reads from a view: the view scaled to about one, the prediction's
// answer (its target over 10, then its jump), the ball relative to the player. For training.
std::array<float, POLICY_FEATURES> residual_features(const sandlark_observation& observation);

// Plain: the whole view, each entry divided by its scale in the view's table, two layers of 64
// tanh units (the apprentice's width) or of 128, two linear outputs: where to run (its tanh spans
// the own half) and whether to jump (above zero). Its width is told by its number of weights.
inline constexpr std::size_t PLAIN_HIDDEN = 64;
inline constexpr std::array<std::size_t, 2> PLAIN_WIDTHS = {PLAIN_HIDDEN, 128};
inline constexpr std::size_t PLAIN_OUTPUTS = 2;
// The plain form's number of weights over a view of `inputs` entries, `hidden` units a layer.
constexpr std::size_t plain_parameters(std::size_t inputs, std::size_t hidden = PLAIN_HIDDEN) {
    return hidden * inputs + hidden + hidden * hidden + hidden + PLAIN_OUTPUTS * hidden +
           PLAIN_OUTPUTS;
}
inline constexpr std::size_t PLAIN_PARAMETERS = plain_parameters(OBSERVATION_SIZE);
// Guided: the plain form's layers over the residual form's features.
inline constexpr std::size_t GUIDED_PARAMETERS = plain_parameters(POLICY_FEATURES);

// Weights learned on an older view, for this one: a plain form's first layer gets a zero weight
// for each entry the view gained since (so that it plays exactly as it did); anything else is
// returned as it is. Throws std::invalid_argument for a view newer than VIEW_VERSION.
std::vector<float> weights_for_this_view(std::vector<float> weights, int view);
// The same for weights over the view's entries marked `known`: a plain form of any width gets a
// zero weight in its first layer's rows for each of the others; any other count is returned as
// it is.
std::vector<float> widened_plain_weights(std::span<const float> weights,
                                         std::span<const bool> known);

// The form a number of weights makes; throws std::invalid_argument when it makes none.
PolicyForm policy_form(std::size_t weight_count);
// The units a layer of the plain or guided form with this many weights has; 0 for any other
// count.
std::size_t plain_width(std::size_t weight_count);
const char* form_name(PolicyForm form);

// A network's two outputs before they are squashed into an action. Plain and guided: where to
// run (its tanh spans the own half) and whether to jump (above zero); residual: how much further
// to run and how much nearer to jump (each through a tanh). What a learner samples around.
using PolicyOutputs = std::array<float, 2>;

class Policy {
  public:
    // Throws std::invalid_argument unless the weights are one form's number of finite numbers.
    explicit Policy(std::span<const float> weights);

    Action act(const sandlark_observation& observation) const;
    // act() in two halves, for learners that play draws around the outputs.
    PolicyOutputs outputs(const sandlark_observation& observation) const;
    Action action(const sandlark_observation& observation, const PolicyOutputs& outputs) const;
    PolicyForm form() const { return form_; }
    // The plain or guided form's units a layer (0 for the residual form).
    std::size_t width() const { return width_; }
    std::span<const float> weights() const { return weights_; }

  private:
    PolicyOutputs residual_outputs(const sandlark_observation& observation,
                                   const Action& predicted) const;
    static Action residual_action(const sandlark_observation& observation, const Action& predicted,
                                  const PolicyOutputs& outputs);
    PolicyOutputs plain_outputs(const sandlark_observation& observation) const;
    PolicyOutputs network_outputs(std::span<const float> in) const;
    static Action plain_action(const PolicyOutputs& outputs);

    std::vector<float> weights_;
    PolicyForm form_;
    std::size_t width_;
};

// A controller that plays the policy from the whole view of its side.
NamedController policy_controller(std::string name, std::shared_ptr<const Policy> policy);

// A policy from a weights file, as training writes them (data/champion.weights): lines of numbers
// separated by commas, and lines of comments starting with "//", one of which may say
// "// view N", the view it was trained on (1 where none does). Weights are data: read and
// checked here, played in the process. Throws std::invalid_argument with one line saying why.
std::shared_ptr<const Policy> policy_from_file(const std::string& path);
