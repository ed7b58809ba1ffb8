// What a controller is: what it sees and answers, and how one is made for a side of a match.
// Everything that chooses a strategy (the game's controllers, learned policies, a person at the
// keyboard, controller libraries) sits above this.
//
// A controller sees the scene mirrored so that its own player stands on the positive-x half
// with the net at x = 0 and its own side wall's inner face at x = 20; y is up, the sand at
// y = 0. It is called once per frame, before the physics step, also between rallies.
#pragma once

#include <box2d/math_functions.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct Match;
class ControllerProcess;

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

// A vector of the world as a side's controller sees it: mirrored for the left side. Every view
// a controller gets (the game's, the whole view of libraries and policies) is made through it.
inline b2Vec2 seen_by(bool left, b2Vec2 v) {
    return left ? b2Vec2{-v.x, v.y} : v;
}

// A side of one match, as a controller is made for it.
struct MatchSide {
    const Match& match;
    bool left;
    std::uint32_t seed;
};

// What plays that side: the function its player calls, and for a library the process that
// answers (its output, once the match is over) and `ask`, which hands the process the frame's
// observation before the players act, so that two processes work at once.
struct SideController {
    Controller function;
    std::shared_ptr<ControllerProcess> process;
    std::function<void()> ask;
};

using ControllerMaker = std::function<SideController(const MatchSide&)>;

struct NamedController {
    // A controller that needs nothing of the match: every side gets the same function.
    NamedController(std::string name, Controller function);
    NamedController(std::string name, ControllerMaker make);

    std::string name;      // the built-in's name or the library's own, for reports
    ControllerMaker make;  // safe to call from several threads at once
};
