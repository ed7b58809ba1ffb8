// What a controller sees and answers, and the game's two controllers.
//
// A controller sees the scene mirrored so that its own player stands on the positive-x half
// with the net at x = 0 and its own side wall's inner face at x = 20; y is up, the sand at
// y = 0. It is called once per frame, before the physics step, also between rallies.
#pragma once

#include <box2d/b2_math.h>

#include <functional>

struct Info {
    b2Vec2 player_position;  // metres: the middle of the player's flat base; its top is 1 m above
    b2Vec2 ball_position;    // metres: the ball's centre (radius 0.5 m)
    b2Vec2 ball_velocity;    // metres per second
};

struct Action {
    bool jump = false;  // asks for a jump impulse; granted while the player has one left
    float target_x =
        0.0f;  // metres, in the mirrored frame: where to run (10 m/s per metre, at most 10 m/s)
};

using Controller = std::function<Action(const Info&)>;

// Runs under the ball while it is over the own half (else to x = 10); jumps within 2 m of it.
Action dummy_shooter_controller(const Info& info);

// Predicts where the ball comes down to 1 m and waits half a metre behind that spot; waits at 5
// while the ball is over the other half, at 15 when it will land beyond 22; jumps within 2 m.
Action simple_prediction_controller(const Info& info);

// The game's controllers by the names tools and scripts know them by.
struct BuiltInController {
    const char* name;
    Action (*function)(const Info&);
};
inline constexpr BuiltInController BUILT_IN_CONTROLLERS[] = {
    {"dummy_shooter", dummy_shooter_controller},
    {"simple_prediction", simple_prediction_controller},
};
