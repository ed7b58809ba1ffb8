// A whole match without a window: the world, the court and the two players with the game's
// controllers, advanced frame by frame exactly as the game's frame loop does. The game itself
// runs on one; tests, benchmarks and controller authors can run one headless:
//
//     Match match;
//     match.use_simulated_clock();
//     match.right.set_controller_function(my_controller);
//     for (int frame = 0; frame < 60 * 60; ++frame) match.step();  // one minute of play
//
// Without a window the pictures stay empty (the renderer logs each once) and nothing is drawn;
// `Match match(Pictures::None)` loads none at all, which is what headless tools want: such a
// match touches no renderer state, so one may run on each thread.
#pragma once

#include <cstdint>
#include <functional>

#include "sandlark/game/court.h"
#include "sandlark/game/player.h"
#include "sandlark/physics.h"

struct Match {
    explicit Match(Pictures pictures = Pictures::Load);
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    // One frame: the players act, the world advances by 1/60 s, the rules read its hit events.
    void step();

    // The frame's picture in the render texture: the court and the players over it through the
    // camera, then the score in the texture's own pixels.
    void compose(const RenderTexture2D& target, const Camera2D& camera) const;

    // The serve delay then runs on simulated time (frames / 60) instead of the wall clock, so a
    // headless match can run faster than real time and gives the same result however fast.
    void use_simulated_clock();
    double simulated_time() const { return static_cast<double>(frames) * physics::FRAME_TIME; }
    // A match for tools: the simulated clock, the serves from `seed` (the first at once, in
    // place of the opening throw), and both controllers.
    void set_up_headless(std::uint32_t seed, Controller left_controller,
                         Controller right_controller);

    // Called at the start of every frame, before the players act (tools hand controller processes
    // their observations there); empty in the game.
    std::function<void()> before_players;

    // Declared in the order of creation, so they are destroyed in reverse.
    physics::World world;
    Court court;
    Player left;
    Player right;
    std::uint64_t frames = 0;  // frames stepped
};
