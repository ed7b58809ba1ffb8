/*
 * Feeds hand-built states to two controllers and checks the action each returns; no world is
 * stepped. A table row pairs a state from ball_at with the expected answer, and expect_action
 * calls the controller and compares. Most rows sit on or beside a boundary where the answer
 * changes.
 */
#include "sandlark/game/controllers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Case {
    const char* name;
    Info info;
    bool jump;
    float target_x;
};

// A player standing at x = 5 of its own half, unless a case says otherwise.
Info ball_at(float x, float y, float vx = 0.0f, float vy = 0.0f, b2Vec2 player = {5.0f, 0.0f}) {
    // The player goes first in the aggregate, although the parameters start with the ball.
    return {player, {x, y}, {vx, vy}};
}

void expect_action(Action (*controller)(const Info&), const Case& c) {
    SCOPED_TRACE(c.name);
    const Action action = controller(c.info);
    EXPECT_EQ(action.jump, c.jump);
    // The target is a sum of rounded floats, so it gets a small tolerance; the jump must match
    // exactly.
    EXPECT_NEAR(action.target_x, c.target_x, 1e-5f);
}

TEST(DummyShooterController, FollowsTheBallOverItsOwnHalf) {
    // x = 0 counts as the other half and x = 0.001 as the own one. The reach is strict: 2 m gives
    // no jump, 1.99 m does. In the last row the ball is sqrt(1 + 1) = 1.41 m away, so the player
    // jumps while still heading for 10.
    const Case cases[] = {
        {"ball over the own half", ball_at(7.0f, 6.0f), false, 7.0f},
        {"ball exactly above the net", ball_at(0.0f, 6.0f), false, 10.0f},
        {"ball just over the own half", ball_at(0.001f, 6.0f), false, 0.001f},
        {"ball over the other half", ball_at(-4.0f, 6.0f), false, 10.0f},
        {"distance exactly 2", ball_at(5.0f, 2.0f), false, 5.0f},
        {"distance just under 2", ball_at(5.0f, 1.99f), true, 5.0f},
        {"in reach over the other half", ball_at(-0.5f, 1.0f, 0, 0, {0.5f, 0.0f}), true, 10.0f},
    };
    for (const Case& c : cases) expect_action(dummy_shooter_controller, c);
}

// The falling crossings below come from y + vy t - 4.905 t^2 = 1. At y = 1 the crossing is now
// (t = 0), which makes the landing exactly the ball's x.
TEST(SimplePredictionController, WaitsWhereTheBallWillComeDown) {
    // (y - 1) * 19.62 + vy * vy is exactly 0 in single precision: the flight's top is at 1 m.
    constexpr float top_at_one_y = 0.920361876f;
    // 1.25 squared is 1.5625 and (0.920361876 - 1) * 19.62 is -1.5625, so both roots coincide at
    // vy / 9.81.
    constexpr float top_at_one_vy = 1.25f;
    // First row: from 5.905 m at rest the ball falls 4.905 m in t = 1, landing at 3 + 2 * 1 = 5,
    // and the target is 0.5 further, 5.5. Without a crossing the ball's present x replaces the
    // landing: 3 + 0.5 = 3.5.
    const Case cases[] = {
        {"above 1 m: the later, falling crossing", ball_at(3.0f, 5.905f, 2.0f, 0.0f), false, 5.5f},
        {"below 1 m and rising fast: the earlier, rising crossing",
         ball_at(3.0f, 0.5f, 1.0f, 10.0f), false,
         3.0f + (10.0f - std::sqrt(100.0f - 9.81f)) / 9.81f + 0.5f},
        {"below 1 m and falling: both roots negative", ball_at(3.0f, 0.7f, 4.0f, -3.0f), false,
         3.5f},
        {"below 1 m and too slow to reach it (D < 0)", ball_at(3.0f, 0.7f, 4.0f, 1.0f), false,
         3.5f},
        {"D = 0 rising: the single crossing at t = vy / 9.81",
         ball_at(2.0f, top_at_one_y, 1.0f, top_at_one_vy), false, 2.0f + 1.25f / 9.81f + 0.5f},
        {"D = 0 falling: no crossing", ball_at(2.0f, top_at_one_y, 1.0f, -top_at_one_vy), false,
         2.5f},
        {"landing exactly at 22 is not beyond it", ball_at(22.0f, 1.0f, 3.0f, 2.0f), false, 22.5f},
        {"landing exactly at 22, in reach", ball_at(22.0f, 1.0f, 3.0f, 2.0f, {21.0f, 0.0f}), true,
         22.5f},
        {"landing beyond 22: wait at 15", ball_at(20.0f, 5.905f, 2.5f, 0.0f), false, 15.0f},
        {"no crossing beyond 22: wait at 15", ball_at(23.0f, 0.7f, 0.0f, -1.0f), false, 15.0f},
        {"over the other half, coming down there: wait at 5", ball_at(-3.0f, 5.905f, -1.0f, 0.0f),
         false, 5.0f},
        {"over the other half, no crossing: wait at 5", ball_at(-3.0f, 0.7f, 5.0f, 0.0f), false,
         5.0f},
        {"over the other half, coming down on the own half", ball_at(-3.0f, 5.905f, 6.0f, 0.0f),
         false, 3.5f},
        {"over the own half, coming down over the other: towards the net",
         ball_at(2.0f, 5.905f, -4.0f, 0.0f), false, -1.5f},
        {"at rest on the sand, in reach", ball_at(6.0f, 0.5f, 0.0f, 0.0f), true, 6.5f},
        {"at rest on the sand, out of reach", ball_at(9.0f, 0.5f, 0.0f, 0.0f), false, 9.5f},
        {"distance exactly 2 when chasing", ball_at(5.0f, 2.0f, 0.0f, 0.0f), false, 5.5f},
        {"distance just under 2 when chasing", ball_at(5.0f, 1.99f, 0.0f, 0.0f), true, 5.5f},
    };
    for (const Case& c : cases) expect_action(simple_prediction_controller, c);
}

TEST(SimplePredictionController, WaitingGivesNoJumpEvenInReach) {
    // Over the other half and within 2 m of the player: it still only waits.
    const Action action =
        simple_prediction_controller(ball_at(-0.5f, 1.5f, -1.0f, 0.0f, {0.5f, 0.0f}));
    // The distance is sqrt(1 + 2.25) = 1.80 m, which would bring a jump when chasing.
    EXPECT_FALSE(action.jump);
    EXPECT_FLOAT_EQ(action.target_x, 5.0f);
}

}  // namespace
