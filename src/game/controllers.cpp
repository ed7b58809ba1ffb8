#include "sandlark/game/controllers.h"

#include <cmath>

namespace {

constexpr float GRAVITY = 9.81f;
constexpr float TWICE_GRAVITY = 19.62f;
constexpr float PLAYER_TOP = 1.0f;  // the height the prediction aims at
constexpr float WAIT_NEAR_NET = 5.0f;
constexpr float WAIT_AT_BACK = 15.0f;
constexpr float FARTHEST_LANDING = 22.0f;
constexpr float BEHIND_LANDING = 0.5f;

// The differences in single precision, the root in double, the result in single.
float distance_to_ball(const Info& info) {
    const float dx = info.ball_position.x - info.player_position.x;
    const float dy = info.ball_position.y - info.player_position.y;
    const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    return static_cast<float>(std::sqrt(squared));
}

bool ball_within_reach(const Info& info) {
    return distance_to_ball(info) < JUMP_DISTANCE;
}

// When the ball's centre, under gravity alone, will be at the player's top height: the earlier
// crossing if it is still to come, else the later one. Negative when there is none.
float time_to_player_height(float y, float vy) {
    const float discriminant = (y - PLAYER_TOP) * TWICE_GRAVITY + vy * vy;
    if (discriminant < 0.0f) return -1.0f;
    const float root = std::sqrt(discriminant);
    const float earlier = (root - vy) / -GRAVITY;
    if (earlier >= 0.0f) return earlier;
    return (-vy - root) / -GRAVITY;
}

}  // namespace

Action dummy_shooter_controller(const Info& info) {
    const float ball_x = info.ball_position.x;
    return {ball_within_reach(info), ball_x > 0.0f ? ball_x : 10.0f};
}

Action simple_prediction_controller(const Info& info) {
    const float x = info.ball_position.x;
    const float t = time_to_player_height(info.ball_position.y, info.ball_velocity.y);
    float landing = x;
    if (t >= 0.0f) {
        landing = t * info.ball_velocity.x + x;
        if (x < 0.0f && landing < 0.0f) return {false, WAIT_NEAR_NET};
    } else if (x < 0.0f) {
        return {false, WAIT_NEAR_NET};
    }
    if (landing > FARTHEST_LANDING) return {false, WAIT_AT_BACK};
    return {ball_within_reach(info), landing + BEHIND_LANDING};
}
