// A whole match without a window: the world, the court and the two players with the game's
// controllers, advanced frame by frame exactly as the game's frame loop does. The game itself
// runs on one; tests, benchmarks and controller authors can run one headless:
//
//     Match match;
//     match.right.set_controller_function(my_controller);
//     for (int frame = 0; frame < 60 * 60; ++frame) match.step();  // one minute of play
//
// Without a window the pictures stay empty (the renderer logs each once) and nothing is drawn.
#pragma once

#include "court.h"
#include "physics.h"
#include "player.h"

struct Match {
    Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    // One frame: the players act, the world advances by 1/60 s.
    void step();

    // Declared in the order of creation, so they are destroyed in reverse.
    physics::World world;
    Court court;
    Player left;
    Player right;
};
