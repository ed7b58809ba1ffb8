// The whole view of a match from one side, mirrored as its controller sees it (its own half at
// x > 0): what version 2 controller libraries, the champion and the Python module's agents
// observe. As numbers, it starts with the six a controller of the game itself sees (its player
// and the ball), so that code written for those reads the same entries.
#pragma once

#include <sandlark/controller.h>

#include <array>
#include <cstddef>
#include <span>

struct Match;

sandlark_observation observe_match(const Match& match, bool left);

inline constexpr std::size_t OBSERVATION_SIZE = 19;
using ObservationVector = std::array<float, OBSERVATION_SIZE>;

// One name per entry of the vector, in its order.
extern const std::array<const char*, OBSERVATION_SIZE> OBSERVATION_NAMES;

ObservationVector to_vector(const sandlark_observation& observation);
// The other way, for views that come as numbers (counts and flags rounded).
sandlark_observation from_vector(std::span<const float, OBSERVATION_SIZE> numbers);
