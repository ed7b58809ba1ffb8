/*
 * Takes a snapshot of a match from one side and converts it to and from a flat row of floats.
 * observe_match picks the own and the opposing player by side and mirrors x for the left, so one
 * controller can play either half unchanged. The names, to_vector and from_vector share one order
 * of entries, so a change to it has to be made in all three.
 */
#include "observation.h"

#include <algorithm>
#include <cmath>

#include "match.h"

namespace {

// Serves positions and velocities alike: a left player at x = -8 running at +2 towards the net is
// seen at 8 with -2. Heights stay as they are.
sandlark_vec2 seen(b2Vec2 v, bool mirrored) {
    return {mirrored ? -v.x : v.x, v.y};
}

// The rules count the touches left, from 3 down to -1 after a fourth.
std::int32_t used(std::int32_t touches_left) {
    // 3 left gives 0 used, and -1 gives 4.
    return 3 - touches_left;
}

}  // namespace

sandlark_observation observe_match(const Match& match, bool left) {
    const Player& own = left ? match.left : match.right;
    const Player& other = left ? match.right : match.left;
    const Court& court = match.court;
    const b2Body* ball = court.get_ball_id();
    sandlark_observation o{};
    // The side itself serves as the mirror flag, as only the left half lies at negative x.
    o.player_position = seen(own.get_body_id()->GetPosition(), left);
    o.player_velocity = seen(own.get_body_id()->GetLinearVelocity(), left);
    o.opponent_position = seen(other.get_body_id()->GetPosition(), left);
    o.opponent_velocity = seen(other.get_body_id()->GetLinearVelocity(), left);
    o.ball_position = seen(ball->GetPosition(), left);
    o.ball_velocity = seen(ball->GetLinearVelocity(), left);
    o.touches_used = used(left ? court.get_left_touches() : court.get_right_touches());
    o.opponent_touches_used = used(left ? court.get_right_touches() : court.get_left_touches());
    o.score = left ? court.get_left_score() : court.get_right_score();
    o.opponent_score = left ? court.get_right_score() : court.get_left_score();
    o.rally_live = court.is_rally_live() ? 1 : 0;
    o.can_jump = own.has_jump() ? 1 : 0;
    o.frame = match.frames;
    return o;
}

// The array's size is fixed, so a name left out would compile and leave a null pointer at the end.
const std::array<const char*, OBSERVATION_SIZE> OBSERVATION_NAMES = {
    "player_x",     "player_y",
    "ball_x",       "ball_y",
    "ball_vx",      "ball_vy",
    "player_vx",    "player_vy",
    "opponent_x",   "opponent_y",
    "opponent_vx",  "opponent_vy",
    "touches_used", "opponent_touches_used",
    "score",        "opponent_score",
    "rally_live",   "can_jump",
    "frame",
};

// Note that the order differs from that in which observe_match fills the struct: the ball comes
// before the player's velocity. Whole numbers are exact in a float up to 16,777,216, which the
// frame count reaches after about 77 hours of play at 60 frames per second.
ObservationVector to_vector(const sandlark_observation& o) {
    return {o.player_position.x,
            o.player_position.y,
            o.ball_position.x,
            o.ball_position.y,
            o.ball_velocity.x,
            o.ball_velocity.y,
            o.player_velocity.x,
            o.player_velocity.y,
            o.opponent_position.x,
            o.opponent_position.y,
            o.opponent_velocity.x,
            o.opponent_velocity.y,
            static_cast<float>(o.touches_used),
            static_cast<float>(o.opponent_touches_used),
            static_cast<float>(o.score),
            static_cast<float>(o.opponent_score),
            static_cast<float>(o.rally_live),
            static_cast<float>(o.can_jump),
            static_cast<float>(o.frame)};
}

sandlark_observation from_vector(std::span<const float, OBSERVATION_SIZE> v) {
    // Rounds instead of truncating, so a count that arrives as 2.9999 is still 3.
    const auto count = [](float x) { return static_cast<std::int32_t>(std::lround(x)); };
    sandlark_observation o{};
    o.player_position = {v[0], v[1]};
    o.ball_position = {v[2], v[3]};
    o.ball_velocity = {v[4], v[5]};
    o.player_velocity = {v[6], v[7]};
    o.opponent_position = {v[8], v[9]};
    o.opponent_velocity = {v[10], v[11]};
    o.touches_used = count(v[12]);
    o.opponent_touches_used = count(v[13]);
    o.score = count(v[14]);
    o.opponent_score = count(v[15]);
    o.rally_live = count(v[16]);
    o.can_jump = count(v[17]);
    // Converting a negative float to an unsigned integer is undefined, so it is raised to 0 first.
    // With 0.0f as the first argument, std::max also turns NaN into 0.
    o.frame = static_cast<std::uint64_t>(std::max(0.0f, v[18]));
    return o;
}
