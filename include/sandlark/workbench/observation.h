// The whole view of a match from one side, mirrored as its controller sees it (its own half at
// x > 0): what version 2 controller libraries, the champion and the Python module's agents
// observe. As numbers, it starts with the six a controller of the game itself sees (its player
// and the ball), so that code written for those reads the same entries. OBSERVATION_ENTRIES is
// the one account of those numbers: their order, names, places in the structure and bounds.
#pragma once

#include <sandlark/controller.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

struct Info;
struct Match;

sandlark_observation observe_match(const Match& match, bool left);

// The view grows by entries added at its end, each with the number of the view that first had
// it; weights learned on an older view still play (their inputs for the newer entries are zero).
inline constexpr int VIEW_VERSION = 1;

// One number of the view: its name, how it is read from and written into the structure (counts
// and flags rounded), the bounds of its values, a typical size (what learners divide it by), what
// it means and why its bounds are those (for the documentation), and the view that first had it.
struct ObservationEntry {
    const char* name;
    float (*read)(const sandlark_observation&);
    void (*write)(sandlark_observation&, float);
    float low;
    float high;
    float scale;
    const char* meaning = "";
    const char* bounds = "";
    int since = 1;
};

namespace observation_bounds {
inline constexpr float HALF_COURT = 20.0f;  // metres from the net to the own side wall
// Positions: the side walls' inner faces and a metre's margin; heights from a few millimetres
// into the sand (a player at rest) to the walls' tops, 60 m up.
inline constexpr float WIDTH = HALF_COURT + 1.0f;
inline constexpr float FLOOR = -1.0f;
inline constexpr float CEILING = 60.0f;
// Box2D caps a body's speed at its world's maximumLinearSpeed, 400 m/s by default.
inline constexpr float SPEED = 400.0f;
// Counts and the clock, far beyond any match (a point every 1.5 s for hours; 2^24 frames are
// 77 hours, the last whole number a float holds exactly).
inline constexpr float TOUCHES = 100.0f;
inline constexpr float POINTS = 100000.0f;
inline constexpr float FRAMES = 16777216.0f;

// Why the bounds are what they are, once for each kind of number.
struct Bounds {
    float low;
    float high;
    const char* reason;
};
inline constexpr Bounds ACROSS{-WIDTH, WIDTH, "the side walls' inner faces and a metre's margin"};
inline constexpr Bounds UP{FLOOR, CEILING, "a metre into the sand to the walls' tops"};
inline constexpr Bounds SPEEDS{-SPEED, SPEED, "Box2D's cap on a body's speed"};
inline constexpr Bounds TOUCH_COUNT{0.0f, TOUCHES, "far beyond any rally"};
inline constexpr Bounds POINT_COUNT{0.0f, POINTS, "far beyond any match"};
inline constexpr Bounds FLAG{0.0f, 1.0f, "a flag"};
}  // namespace observation_bounds

template <sandlark_vec2 sandlark_observation::*Vector, float sandlark_vec2::*Axis>
constexpr ObservationEntry vector_entry(const char* name, observation_bounds::Bounds bounds,
                                        float scale, const char* meaning) {
    return {name,
            [](const sandlark_observation& o) { return o.*Vector.*Axis; },
            [](sandlark_observation& o, float value) { (o.*Vector).*Axis = value; },
            bounds.low,
            bounds.high,
            scale,
            meaning,
            bounds.reason};
}

template <std::int32_t sandlark_observation::*Count>
constexpr ObservationEntry count_entry(const char* name, observation_bounds::Bounds bounds,
                                       float scale, const char* meaning) {
    return {name,
            [](const sandlark_observation& o) { return static_cast<float>(o.*Count); },
            [](sandlark_observation& o, float value) {
                o.*Count = static_cast<std::int32_t>(std::lround(value));
            },
            bounds.low,
            bounds.high,
            scale,
            meaning,
            bounds.reason};
}

namespace observation_table {
using O = sandlark_observation;
using V = sandlark_vec2;
using namespace observation_bounds;
// Every number of the view is kept within its bounds: the physics keeps the speeds, the rest is
// clipped where a ball flies over a wall or a match outlasts the bounds.
inline constexpr std::array OBSERVATION_ENTRIES = {
    vector_entry<&O::player_position, &V::x>("player_x", ACROSS, 10.0f,
                                             "the player's distance from the net, metres"),
    vector_entry<&O::player_position, &V::y>("player_y", UP, 2.0f,
                                             "the player's height above the sand, metres"),
    vector_entry<&O::ball_position, &V::x>("ball_x", ACROSS, 10.0f,
                                           "the ball's distance from the net (< 0: the far half)"),
    vector_entry<&O::ball_position, &V::y>("ball_y", UP, 10.0f, "the ball's height, metres"),
    vector_entry<&O::ball_velocity, &V::x>("ball_vx", SPEEDS, 10.0f,
                                           "the ball's speed away from the net, m/s"),
    vector_entry<&O::ball_velocity, &V::y>("ball_vy", SPEEDS, 10.0f,
                                           "the ball's speed upwards, m/s"),
    vector_entry<&O::player_velocity, &V::x>("player_vx", SPEEDS, 10.0f,
                                             "the player's speed away from the net, m/s"),
    vector_entry<&O::player_velocity, &V::y>("player_vy", SPEEDS, 10.0f,
                                             "the player's speed upwards, m/s"),
    vector_entry<&O::opponent_position, &V::x>("opponent_x", ACROSS, 10.0f,
                                               "the opponent's distance from the net (< 0)"),
    vector_entry<&O::opponent_position, &V::y>("opponent_y", UP, 2.0f,
                                               "the opponent's height above the sand"),
    vector_entry<&O::opponent_velocity, &V::x>("opponent_vx", SPEEDS, 10.0f,
                                               "the opponent's speed away from the net"),
    vector_entry<&O::opponent_velocity, &V::y>("opponent_vy", SPEEDS, 10.0f,
                                               "the opponent's speed upwards"),
    // Touches go on counting between a point and the serve.
    count_entry<&O::touches_used>("touches_used", TOUCH_COUNT, 3.0f,
                                  "touches its side has made in the rally"),
    count_entry<&O::opponent_touches_used>("opponent_touches_used", TOUCH_COUNT, 3.0f,
                                           "touches the other side has made in the rally"),
    count_entry<&O::score>("score", POINT_COUNT, 10.0f, "points its side has won"),
    count_entry<&O::opponent_score>("opponent_score", POINT_COUNT, 10.0f,
                                    "points the other side has won"),
    count_entry<&O::rally_live>("rally_live", FLAG, 1.0f,
                                "1 while the ball is in play, 0 until the next serve"),
    count_entry<&O::can_jump>("can_jump", FLAG, 1.0f, "1 while the player stands and may jump"),
    ObservationEntry{
        "frame", [](const O& o) { return static_cast<float>(o.frame); },
        [](O& o, float value) { o.frame = value > 0.0f ? static_cast<std::uint64_t>(value) : 0; },
        0.0f, FRAMES, 36000.0f,  // ten minutes
        "frames the match has played, 60 a second",
        "the last whole number a float holds exactly: 77 hours"},
};
}  // namespace observation_table
using observation_table::OBSERVATION_ENTRIES;

inline constexpr std::size_t OBSERVATION_SIZE = OBSERVATION_ENTRIES.size();
// What a controller of the game itself sees (Info): the first entries.
inline constexpr std::size_t GAME_VIEW_SIZE = 6;
using ObservationVector = std::array<float, OBSERVATION_SIZE>;

ObservationVector to_vector(const sandlark_observation& observation);
// The other way, for views that come as numbers (counts and flags rounded).
sandlark_observation from_vector(std::span<const float, OBSERVATION_SIZE> numbers);
// What a controller of the game sees of the whole view.
Info info_of(const sandlark_observation& observation);
// A game controller's view as the whole view's first GAME_VIEW_SIZE numbers.
std::array<float, GAME_VIEW_SIZE> game_view_vector(const Info& info);
