// A learned controller: a small neural network over the whole view that adjusts what the
// simple prediction would do (where to run, how near the ball to jump). Its weights come from
// training (python3 -m sandlark.train); with every weight zero it plays like the prediction.
// The champion is one such policy whose weights ship with the game.
#pragma once

#include <sandlark/controller.h>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller.h"

// Features: the view scaled to about one, and the prediction's own answer.
inline constexpr std::size_t POLICY_FEATURES = 20;
inline constexpr std::size_t POLICY_HIDDEN = 16;
inline constexpr std::size_t POLICY_OUTPUTS = 2;  // run further (tanh, 3 m), jump nearer or later
// Laid out as: hidden weights (row per hidden unit), hidden biases, output weights (row per
// output), output biases.
inline constexpr std::size_t POLICY_PARAMETERS = POLICY_HIDDEN * POLICY_FEATURES + POLICY_HIDDEN +
                                                 POLICY_OUTPUTS * POLICY_HIDDEN + POLICY_OUTPUTS;

class Policy {
  public:
    // Throws std::invalid_argument unless there are POLICY_PARAMETERS finite weights.
    explicit Policy(std::span<const float> weights);

    Action act(const sandlark_observation& observation) const;
    std::span<const float> weights() const { return weights_; }

  private:
    std::vector<float> weights_;
};

// A controller that plays the policy from the whole view of its side.
NamedController policy_controller(std::string name, std::shared_ptr<const Policy> policy);

// The policy shipped as the built-in "champion".
const std::shared_ptr<const Policy>& champion_policy();

// A policy from a weights file, as training writes them (data/champion.weights): lines of numbers
// separated by commas, and lines of comments starting with "//". Weights are data: read and
// checked here, played in the process. Throws std::invalid_argument with one line saying why.
std::shared_ptr<const Policy> policy_from_file(const std::string& path);
