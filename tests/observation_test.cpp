/*
 * Checks that a player's view of a match carries the right numbers under the right names. A scene
 * holds a headless match, which a case changes by hand or through made-up hit events. The match is
 * then observed from one side, flattened to a vector and read by entry name. The later tests
 * compare the view's leading entries with what the player itself observes, and check the order and
 * ranges of the table that names them.
 */
#include "sandlark/workbench/observation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "sandlark/game/controllers.h"
#include "sandlark/game/match.h"

namespace {

// A match in a state set by hand: the rules fed hit events, bodies put where the case says.
struct Scene {
    Match match{Pictures::None};

    Scene() { match.set_up_headless(1, dummy_shooter_controller, simple_prediction_controller); }

    // Hands the court a hit list directly, without a call to step(), so a case needs no real
    // collision to change the rules' state.
    void frame(const b2ContactHitEvent& hit) {
        const b2ContactHitEvent hits[] = {hit};
        match.court.update(hits);
    }
    void right_touches() {
        frame({match.court.get_ball_shape_id(), match.right.get_shape_id(), {}, {}, 3.0f});
    }
    void ball_lands_on_the_left() {
        // A negative x is the left half, so this landing gives the point to the right side.
        const b2Vec2 point{-5.0f, 0.0f};
        frame({match.court.get_ball_shape_id(),
               match.court.get_ground_shape_id(),
               point,
               {0.0f, 1.0f},
               5.0f});
    }
};

// An entry's place in the table is also its place in the vector. An unknown name records a failure
// before returning 0, so a misspelt name can't pass where 0 is expected.
float entry(const sandlark_observation& observation, const std::string& name) {
    const ObservationVector numbers = to_vector(observation);
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) {
        if (name == OBSERVATION_ENTRIES[i].name) return numbers[i];
    }
    ADD_FAILURE() << "no entry named " << name;
    return 0.0f;
}

struct Case {
    const char* what;
    std::function<void(Scene&)> set_up;
    bool left;  // the side that looks
    const char* name;
    float expected;
};

TEST(Observation, EachEntryByNameFromAMatchState) {
    const auto right_moves = [](Scene& s) {
        b2Body_SetLinearVelocity(s.match.right.get_body_id(), {3.0f, 1.0f});
    };
    const auto right_touches = [](Scene& s) { s.right_touches(); };
    const auto right_scores = [](Scene& s) { s.ball_lands_on_the_left(); };
    const auto ball_at = [](Scene& s) {
        b2Body_SetTransform(s.match.court.get_ball_id(), {4.0f, 6.0f}, b2Rot_identity);
        b2Body_SetLinearVelocity(s.match.court.get_ball_id(), {-2.0f, 0.5f});
    };
    const auto later = [](Scene& s) { s.match.frames = 123; };
    // Beyond the bounds: a ball over the walls' tops, a match that outlasts the clock's bound.
    const auto ball_over_the_walls = [](Scene& s) {
        // The right side sees x unmirrored, so -25 is held at -21 and the height of 80 at 60.
        b2Body_SetTransform(s.match.court.get_ball_id(), {-25.0f, 80.0f}, b2Rot_identity);
    };
    // 2^30 is held at 2^24 = 16777216, up to which a float represents each whole number exactly.
    const auto endless = [](Scene& s) { s.match.frames = 1ull << 30; };
    const Case cases[] = {
        {"a ball above the walls, at their height", ball_over_the_walls, false, "ball_y", 60.0f},
        {"a ball beyond a wall, a metre past it", ball_over_the_walls, false, "ball_x", -21.0f},
        {"the frame at its bound", endless, true, "frame", 16777216.0f},
        {"the opponent's velocity, mirrored for the left", right_moves, true, "opponent_vx", -3.0f},
        {"and its vertical velocity as it is", right_moves, true, "opponent_vy", 1.0f},
        {"the right side's own velocity", right_moves, false, "player_vx", 3.0f},
        {"touches used after a touch", right_touches, false, "touches_used", 1.0f},
        {"the opponent's touches", right_touches, true, "opponent_touches_used", 1.0f},
        {"none used on the other side", right_touches, true, "touches_used", 0.0f},
        {"the score after a point", right_scores, false, "score", 1.0f},
        {"the opponent's score", right_scores, true, "opponent_score", 1.0f},
        {"no rally after a point", right_scores, true, "rally_live", 0.0f},
        {"the ball, mirrored for the left", ball_at, true, "ball_x", -4.0f},
        {"the ball as it is for the right", ball_at, false, "ball_x", 4.0f},
        {"its height", ball_at, true, "ball_y", 6.0f},
        {"its velocity, mirrored", ball_at, true, "ball_vx", 2.0f},
        {"its vertical velocity", ball_at, false, "ball_vy", 0.5f},
        {"the frame", later, true, "frame", 123.0f},
    };
    for (const Case& c : cases) {
        // A new match for each case keeps one case's score, touches or moved bodies out of the
        // next.
        Scene scene;
        c.set_up(scene);
        const sandlark_observation seen = observe_match(scene.match, c.left);
        EXPECT_FLOAT_EQ(entry(seen, c.name), c.expected) << c.what;
        // The numbers go back into the same places of the structure.
        const ObservationVector numbers = to_vector(seen);
        const sandlark_observation back = from_vector(numbers);
        // Comparing bytes also demands that the bounds were applied before flattening: if only the
        // vector were held at 60, the structure would still say 80 and differ.
        EXPECT_EQ(std::memcmp(&back, &seen, sizeof seen), 0) << c.what;
    }
}

TEST(Observation, StartsWithWhatAGameControllerSees) {
    Scene scene;
    // Stepping lets the controllers and physics move the bodies away from their starting state
    // before the views are compared.
    for (int frame = 0; frame < 200; ++frame) scene.match.step();
    for (const bool left : {true, false}) {
        const Info info = (left ? scene.match.left : scene.match.right).observe();
        const auto game_view = game_view_vector(info);
        const ObservationVector whole = to_vector(observe_match(scene.match, left));
        for (std::size_t i = 0; i < GAME_VIEW_SIZE; ++i) EXPECT_EQ(game_view[i], whole[i]) << i;
        // Two vectors sharing the same wrong order would still agree, so places 0 and 5 are pinned
        // to known fields.
        EXPECT_EQ(std::string(OBSERVATION_ENTRIES[0].name), "player_x");
        EXPECT_EQ(game_view[0], info.player_position.x);
        EXPECT_EQ(game_view[5], info.ball_velocity.y);
    }
}

// The view grows at its end, each entry marked with the view that first had it: an entry added
// without raising VIEW_VERSION, or put before an older one, would let weights of the older view
// read the wrong inputs.
TEST(Observation, TheTableGrowsAtItsEndWithTheViewsVersion) {
    EXPECT_EQ(OBSERVATION_ENTRIES.front().since, 1);
    // Raising the version without adding an entry fails here.
    EXPECT_EQ(OBSERVATION_ENTRIES.back().since, VIEW_VERSION);
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) {
        const ObservationEntry& entry = OBSERVATION_ENTRIES[i];
        SCOPED_TRACE(entry.name);
        if (i > 0) {
            // Versions may repeat but not fall: 1, 1, 2 passes, while 1, 2, 1 fails at the third
            // entry.
            EXPECT_GE(entry.since, OBSERVATION_ENTRIES[i - 1].since);
        }
        EXPECT_LE(entry.since, VIEW_VERSION);
        EXPECT_TRUE(std::isfinite(entry.low) && std::isfinite(entry.high) &&
                    entry.low < entry.high);
        // A zero scale would wipe out the entry or divide by zero, and a negative one would flip
        // its sign.
        EXPECT_GT(entry.scale, 0.0f);
    }
}

}  // namespace
