/*
 * Turns a match into the numbers one side sees, and converts these between their struct, the flat
 * vector a network takes and the smaller view a game controller gets. observe_match picks own and
 * other by side, passes positions and velocities through seen_by, and clips last. The vector
 * conversions walk OBSERVATION_ENTRIES in its order, so index i means the same entry in each of
 * them, and reordering the table changes which trained weight meets which number.
 */
#include "sandlark/workbench/observation.h"

#include <algorithm>

#include "sandlark/game/controllers.h"
#include "sandlark/game/match.h"

namespace {

sandlark_vec2 seen(b2Vec2 v, bool left) {
    const b2Vec2 s = seen_by(left, v);
    return {s.x, s.y};
}

b2Vec2 vector_of(sandlark_vec2 v) {
    return {v.x, v.y};
}

// The rules count the touches left, from 3 down to -1 after a fourth.
std::int32_t used(std::int32_t touches_left) {
    // 3 left gives 0 used, 1 left gives 2, and -1 gives 4.
    return 3 - touches_left;
}

// Each number within its bounds (a NaN, which no body has, would stay NaN).
void clip_to_bounds(sandlark_observation& o) {
    for (const ObservationEntry& entry : OBSERVATION_ENTRIES) {
        const float value = entry.read(o);
        // A field already within its bounds is left alone, not written back from its float.
        if (value < entry.low || value > entry.high)
            entry.write(o, std::clamp(value, entry.low, entry.high));
    }
}

}  // namespace

sandlark_observation observe_match(const Match& match, bool left) {
    const Player& own = left ? match.left : match.right;
    const Player& other = left ? match.right : match.left;
    const Court& court = match.court;
    const b2BodyId ball = court.get_ball_id();
    sandlark_observation o{};
    o.player_position = seen(b2Body_GetPosition(own.get_body_id()), left);
    o.player_velocity = seen(b2Body_GetLinearVelocity(own.get_body_id()), left);
    o.opponent_position = seen(b2Body_GetPosition(other.get_body_id()), left);
    o.opponent_velocity = seen(b2Body_GetLinearVelocity(other.get_body_id()), left);
    o.ball_position = seen(b2Body_GetPosition(ball), left);
    o.ball_velocity = seen(b2Body_GetLinearVelocity(ball), left);
    // The court counts by left and right, so the side decides which count is its own.
    o.touches_used = used(left ? court.get_left_touches() : court.get_right_touches());
    o.opponent_touches_used = used(left ? court.get_right_touches() : court.get_left_touches());
    o.score = left ? court.get_left_score() : court.get_right_score();
    o.opponent_score = left ? court.get_right_score() : court.get_left_score();
    o.rally_live = court.is_rally_live() ? 1 : 0;
    o.can_jump = own.has_jump() ? 1 : 0;
    o.frame = match.frames;
    clip_to_bounds(o);
    return o;
}

ObservationVector to_vector(const sandlark_observation& o) {
    ObservationVector numbers;
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) numbers[i] = OBSERVATION_ENTRIES[i].read(o);
    return numbers;
}

sandlark_observation from_vector(std::span<const float, OBSERVATION_SIZE> numbers) {
    // Fields that no table entry writes stay zero.
    sandlark_observation o{};
    for (std::size_t i = 0; i < OBSERVATION_SIZE; ++i) OBSERVATION_ENTRIES[i].write(o, numbers[i]);
    return o;
}

Info info_of(const sandlark_observation& o) {
    const sandlark_info game_view = sandlark_info_of(&o);
    return {vector_of(game_view.player_position), vector_of(game_view.ball_position),
            vector_of(game_view.ball_velocity)};
}

// Fills only three vectors of a zeroed observation and reads the table's first GAME_VIEW_SIZE
// entries from it. These entries must therefore come from those three fields: one from another
// field would read as if that field were zero.
std::array<float, GAME_VIEW_SIZE> game_view_vector(const Info& info) {
    sandlark_observation o{};
    o.player_position = {info.player_position.x, info.player_position.y};
    o.ball_position = {info.ball_position.x, info.ball_position.y};
    o.ball_velocity = {info.ball_velocity.x, info.ball_velocity.y};
    std::array<float, GAME_VIEW_SIZE> numbers;
    for (std::size_t i = 0; i < GAME_VIEW_SIZE; ++i) numbers[i] = OBSERVATION_ENTRIES[i].read(o);
    return numbers;
}
