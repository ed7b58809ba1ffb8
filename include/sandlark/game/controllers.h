// The game's two controllers, and the distance within which both jump.
#pragma once

#include "sandlark/game/controller.h"

// From the middle of the player's base to the ball's centre: the game's controllers (and the
// learned policies that start from them) jump when the ball is nearer.
inline constexpr float JUMP_DISTANCE = 2.0f;

// Runs under the ball while it is over the own half (else to x = 10); jumps within 2 m of it.
Action dummy_shooter_controller(const Info& info);

// Predicts where the ball comes down to 1 m and waits half a metre behind that spot; waits at 5
// while the ball is over the other half, at 15 when it will land beyond 22; jumps within 2 m.
Action simple_prediction_controller(const Info& info);
