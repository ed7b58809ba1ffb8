// One simulated hour of the match, its clock driven by the frame count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sandlark/game/match.h"

namespace {

constexpr int HOUR = 60 * 60 * 60;  // frames
// The longest rallies measured over twelve simulated hours (six seeds) lasted 139 to 210 s;
// a rally past five minutes means the ball is stuck somewhere.
constexpr int LONGEST_RALLY = 5 * 60 * 60;
constexpr int LONGEST_EXCURSION = 60;  // frames the ball may spend outside the arena

bool finite(b2Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

bool finite(const b2BodyId body) {
    return finite(b2Body_GetPosition(body)) && finite(b2Body_GetLinearVelocity(body));
}

// Between the side walls' inner faces and from the sand up to the walls' tops, give or take
// the ball's radius.
bool in_arena(b2Vec2 p) {
    return p.x > -20.0f && p.x < 20.0f && p.y > 0.0f && p.y < 60.0f;
}

TEST(Endurance, AnHourOfPlayStaysSoundAndKeepsScoring) {
    Match match;
    match.use_simulated_clock();
    match.court.seed_serves(1);
    const b2BodyId ball = match.court.get_ball_id();
    int rally_frames = 0;
    int longest_rally = 0;
    int outside = 0;
    int serves = 0;
    int half_time_left = 0;
    int half_time_right = 0;
    for (int frame = 0; frame < HOUR; ++frame) {
        const bool was_live = match.court.is_rally_live();
        match.step();
        if (!was_live && match.court.is_rally_live()) ++serves;
        rally_frames = match.court.is_rally_live() ? rally_frames + 1 : 0;
        longest_rally = std::max(longest_rally, rally_frames);
        outside = in_arena(b2Body_GetPosition(ball)) ? 0 : outside + 1;
        ASSERT_LE(outside, LONGEST_EXCURSION) << "the ball left the arena at frame " << frame;
        ASSERT_LE(rally_frames, LONGEST_RALLY) << "a rally stalled at frame " << frame;
        ASSERT_TRUE(finite(ball) && finite(match.left.get_body_id()) &&
                    finite(match.right.get_body_id()))
            << "frame " << frame;
        if (frame % 60 == 0) {
            for (const b2BodyId link : match.court.get_flag_ids())
                ASSERT_TRUE(finite(link)) << "frame " << frame;
            ASSERT_TRUE(finite(match.court.get_net_id())) << "frame " << frame;
        }
        if (frame == HOUR / 2) {
            half_time_left = match.court.get_left_score();
            half_time_right = match.court.get_right_score();
        }
    }
    // Both sides keep scoring: in each half of the hour for the stronger right player, over the
    // hour for the left one, which wins about one point in sixteen, as on the reference engine
    // (two to eleven points an hour over the serve seeds measured).
    EXPECT_GT(match.court.get_left_score(), 0);
    EXPECT_GT(half_time_right, 20);
    EXPECT_GT(match.court.get_right_score(), half_time_right + 20);
    EXPECT_GT(half_time_left + half_time_right, 0);
    const int points = match.court.get_left_score() + match.court.get_right_score();
    EXPECT_GE(serves, points - 1);
    RecordProperty("points", points);
    RecordProperty("longest_rally_frames", longest_rally);
    std::printf("%d points (%d : %d), longest rally %.1f s\n", points, match.court.get_left_score(),
                match.court.get_right_score(), longest_rally / 60.0);
}

}  // namespace
