// The beach court: the arena's bodies in the physics world, its pictures, and the state of the
// rally rules.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "sandlark/game/draw.h"
#include "sandlark/game/rally_events.h"
#include "sandlark/physics.h"
#include "sandlark/renderer.h"

inline constexpr int FLAG_COUNT = 40;

// Whether a hit event names the shape, as either of its two.
bool hit_involves(const b2ContactHitEvent& hit, const b2ShapeId& shape);

class Court {
  public:
    // Builds the arena in the world and loads the court's pictures (the window should exist by
    // then, or the pictures stay empty). The ball leaves on its opening throw.
    explicit Court(b2WorldId world_id, Pictures pictures = Pictures::Load);
    // Unloads the seven pictures. The bodies stay with the world, which frees them.
    ~Court();
    Court(const Court&) = delete;
    Court& operator=(const Court&) = delete;

    b2BodyId get_ball_id() const { return ball_id; }
    void set_left_shape_id(b2ShapeId id) { left_shape_id = id; }
    void set_right_shape_id(b2ShapeId id) { right_shape_id = id; }

    // The rally rules, once per frame after the physics step: counts the touches, awards points
    // for landings and fourth touches, and serves 1.5 s after a point. What it saw is kept in
    // get_events() until the next update.
    void update();
    // The same with a given frame's hit events.
    void update(std::span<const b2ContactHitEvent> hits);
    // Serves: the ball from a random spot above the net, alternately towards the left (first)
    // and the right; three touches for each side, and the rally live.
    void reset_court();
    // The same shape: every field of the two ids equal (the null id matches only itself).
    static bool compare_shape_ids(const b2ShapeId& a, const b2ShapeId& b);

    // The score and the touches used, over the picture, in render-target pixels.
    void draw_ui(int width, int height) const;

    // Seams for tests and headless matches: the clock of the serve delay (the renderer's
    // GetTime by default) and the seed of the serve positions (random by default).
    void set_clock(std::function<double()> clock) { this->clock = std::move(clock); }
    void seed_serves(std::uint32_t seed) { rng.seed(seed); }

    // Drawing, inside the camera pass, in camera-space pixels.
    void draw() const;
    void draw_background() const;
    void draw_ground() const;
    void draw_towers() const;
    void draw_ball() const;
    void draw_net() const;
    static void draw_flag(b2Transform transform, const Texture& texture);
    Vector2 get_ball_position() const;

    // The match state, for the frame loop's tools and the tests.
    int get_left_score() const { return left_score; }
    int get_right_score() const { return right_score; }
    int get_left_touches() const { return left_touches; }
    int get_right_touches() const { return right_touches; }
    double get_reset_time() const { return reset_time; }
    bool is_rally_live() const { return rally_live; }
    bool is_serve_to_left() const { return serve_to_left; }
    b2ShapeId get_ball_shape_id() const { return ball_shape_id; }
    b2ShapeId get_ground_shape_id() const { return ground_shape_id; }
    b2BodyId get_ground_id() const { return ground_id; }
    b2BodyId get_net_id() const { return net_id; }
    b2ShapeId get_left_shape_id() const { return left_shape_id; }
    b2ShapeId get_right_shape_id() const { return right_shape_id; }
    const std::array<b2BodyId, FLAG_COUNT>& get_flag_ids() const { return flag_ids; }
    // The last update's touches, landings and points, in the order the rules saw them.
    std::span<const RallyEvent> get_events() const { return events; }

  private:
    bool serve_to_left = true;
    b2BodyId ball_id = b2_nullBodyId;
    b2ShapeId ball_shape_id = b2_nullShapeId;
    b2BodyId ground_id = b2_nullBodyId;
    b2ShapeId ground_shape_id = b2_nullShapeId;
    b2WorldId world_id;
    b2ShapeId left_shape_id = b2_nullShapeId;
    b2ShapeId right_shape_id = b2_nullShapeId;
    b2BodyId net_id = b2_nullBodyId;
    std::mt19937 rng;
    std::int32_t left_score = 0;
    std::int32_t right_score = 0;
    std::int32_t left_touches = 3;
    std::int32_t right_touches = 3;
    double reset_time = DBL_MAX;  // when the next serve is due; DBL_MAX: none pending
    bool rally_live = true;
    Texture ball_texture;
    Texture flag_texture;
    Texture juice_texture;
    Texture plank_texture;
    Texture ground_texture;
    Texture background_texture;
    Texture tower_texture;
    std::array<b2BodyId, FLAG_COUNT> flag_ids{};
    std::function<double()> clock = GetTime;
    std::vector<RallyEvent> events;

    void award_point(bool to_left, PointCause cause);
};
