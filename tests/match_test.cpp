#include "sandlark/game/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sandlark/game/match_stats.h"

namespace {

bool finite(b2Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

struct Tally {
    int left_touches = 0;
    int right_touches = 0;
    int crossings_to_right = 0;
    int crossings_to_left = 0;
};

// Plays `frames` frames with the built-in controllers and no keyboard, checking every frame.
Tally play(Match& match, int frames) {
    Tally tally;
    const b2BodyId ball = match.court.get_ball_id();
    float previous_x = b2Body_GetPosition(ball).x;
    for (int frame = 0; frame < frames; ++frame) {
        match.step();
        for (const b2ContactHitEvent& hit : match.world.hit_events()) {
            if (!hit_involves(hit, match.court.get_ball_shape_id())) continue;
            if (hit_involves(hit, match.left.get_shape_id())) ++tally.left_touches;
            if (hit_involves(hit, match.right.get_shape_id())) ++tally.right_touches;
        }
        const float x = b2Body_GetPosition(ball).x;
        if (previous_x < 0.0f && x >= 0.0f) ++tally.crossings_to_right;
        if (previous_x >= 0.0f && x < 0.0f) ++tally.crossings_to_left;
        previous_x = x;

        const b2BodyId left = match.left.get_body_id();
        const b2BodyId right = match.right.get_body_id();
        if (!finite(b2Body_GetPosition(ball)) || !finite(b2Body_GetPosition(left)) ||
            !finite(b2Body_GetPosition(right))) {
            ADD_FAILURE() << "a position is not finite at frame " << frame;
            break;
        }
        if (b2Body_GetPosition(left).x > -1.0f || b2Body_GetPosition(right).x < 1.0f) {
            ADD_FAILURE() << "a player left its half at frame " << frame;
            break;
        }
    }
    return tally;
}

TEST(Match, PlaysItselfBackAndForth) {
    Match match;
    match.use_simulated_clock();
    const Tally tally = play(match, 3 * 60 * 60);  // three minutes
    EXPECT_GE(tally.left_touches, 10);
    EXPECT_GE(tally.right_touches, 10);
    EXPECT_GE(tally.crossings_to_right, 10);
    EXPECT_GE(tally.crossings_to_left, 10);
}

}  // namespace

namespace {

// The rules over a match: both sides score (the left one rarely: about one point in fifteen, so
// it plays until both have, up to half an hour), and every point brings a serve 1.5 s later.
TEST(Match, AwardsPointsToBothSidesAndServesAfterEach) {
    Match match;
    match.use_simulated_clock();
    match.court.seed_serves(1);
    int points = 0;
    int serves = 0;
    double point_time = 0.0;
    for (int frame = 0; frame < 30 * 60 * 60; ++frame) {
        const bool was_live = match.court.is_rally_live();
        match.step();
        const bool live = match.court.is_rally_live();
        if (was_live && !live) {
            ++points;
            point_time = match.simulated_time();
        }
        if (!was_live && live) {
            ++serves;
            EXPECT_NEAR(match.simulated_time() - point_time, 1.5, 1.0 / 60.0 + 1e-9);
        }
        if (match.court.get_left_score() > 0 && match.court.get_right_score() > 0 && points >= 10 &&
            live) {
            break;
        }
    }
    EXPECT_GE(match.court.get_left_score(), 1);
    EXPECT_GE(match.court.get_right_score(), 1);
    EXPECT_EQ(match.court.get_left_score() + match.court.get_right_score(), points);
    EXPECT_GE(serves, points - 1);
    EXPECT_GE(points, 10);
}

}  // namespace

namespace {

// A ball lying under a player between rallies touches it now and then as the player settles or
// jumps off it, not on every frame: a pair bounces once per frame, not once per sub-step. (Each
// touch used to come on up to seven frames running.)
TEST(Match, BallUnderAPlayerTouchesItNotEveryFrame) {
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        Match match;
        match.use_simulated_clock();
        match.court.seed_serves(seed);
        int run = 0;
        int longest_run = 0;
        for (int frame = 0; frame < 5 * 60 * 60; ++frame) {
            match.step();
            bool touched = false;
            for (const b2ContactHitEvent& hit : match.world.hit_events()) {
                touched |= hit_involves(hit, match.court.get_ball_shape_id()) &&
                           (hit_involves(hit, match.left.get_shape_id()) ||
                            hit_involves(hit, match.right.get_shape_id()));
            }
            run = touched ? run + 1 : 0;
            longest_run = std::max(longest_run, run);
        }
        EXPECT_LE(longest_run, 4);
    }
}

}  // namespace

namespace {

// The statistics take each point and its cause from the rules, not from the counters after
// them: the right side's fourth touch in the frame the ball lands on the left half is the
// right's point by the landing.
TEST(MatchStats, CountsThePointsAsTheRulesGiveThem) {
    Match match(Pictures::None);
    match.use_simulated_clock();
    Court& court = match.court;
    const b2ContactHitEvent right_touch{
        court.get_ball_shape_id(), match.right.get_shape_id(), {5.0f, 1.0f}, {1.0f, 0.0f}, 3.0f};
    const b2ContactHitEvent left_landing{
        court.get_ball_shape_id(), court.get_ground_shape_id(), {-4.0f, 0.0f}, {0.0f, -1.0f}, 6.0f};
    MatchStats stats;
    for (int touch = 0; touch < 3; ++touch) {
        court.update(std::vector{right_touch});
        stats.record(match);
    }
    court.update(std::vector{right_touch, left_landing});
    stats.record(match);

    EXPECT_EQ(stats.right_points, 1);
    EXPECT_EQ(stats.right_landing_points, 1);
    EXPECT_EQ(stats.right_fourth_touch_points, 0);
    EXPECT_EQ(stats.left_points, 0);
    EXPECT_EQ(stats.fourth_touch_points, 0);
    EXPECT_EQ(stats.right_touches_made, 4);
    EXPECT_EQ(stats.longest_rally, 4);
}

}  // namespace
