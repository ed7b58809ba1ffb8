// The physics world of the game: Box2D 2.4.1 driven so that it behaves like a modern
// sub-stepping solver with hit events. It knows nothing of volleyball.
//
// Handles are Box2D's own pointers (b2Body*, b2Fixture*); nullptr is "none". The world owns
// every body, shape and joint: nothing is destroyed individually.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace physics {

// One frame of simulated time, and how it is split.
inline constexpr int FRAMES_PER_SECOND = 60;
inline constexpr float FRAME_TIME = 1.0f / FRAMES_PER_SECOND;  // seconds
inline constexpr int SUB_STEPS = 4;
inline constexpr int VELOCITY_ITERATIONS = 2;  // fewer breaks friction, more stiffens the joints
inline constexpr int POSITION_ITERATIONS = 1;

// Moving shapes closer than this at a frame's start are solved through the whole frame.
inline constexpr float SPECULATIVE_DISTANCE = 4.0f * b2_linearSlop;  // metres: 2 cm

// Contacts approaching slower than this raise no hit event.
inline constexpr float HIT_EVENT_THRESHOLD = 1.0f;  // metres per second

// Shape settings. The defaults are those of the game's rules, not Box2D 2.4.1's (whose
// fixtures default to density 0 and friction 0.2).
struct ShapeDef {
    float density = 1.0f;  // kg per square metre
    float friction = 0.6f;
    float restitution = 0.0f;
    std::uint16_t category_bits = 0x0001;
    std::uint16_t mask_bits = 0xFFFF;
    bool enable_hit_events = false;
};

// A rotational spring between two bodies, pinned at one world point, pulling back to the angle
// they had when joined.
struct SpringJointDef {
    float hertz = 0.0f;
    float damping_ratio = 0.0f;
};

// An impact between two shapes during one frame. Valid until the next frame's step.
struct HitEvent {
    b2Fixture* shape_a = nullptr;
    b2Fixture* shape_b = nullptr;
    b2Vec2 point{0.0f, 0.0f};     // world position of the fastest approaching contact point
    b2Vec2 normal{0.0f, 0.0f};    // from shape A to shape B
    float approach_speed = 0.0f;  // metres per second, above HIT_EVENT_THRESHOLD

    bool involves(const b2Fixture* shape) const { return shape_a == shape || shape_b == shape; }
};

class World {
  public:
    explicit World(b2Vec2 gravity);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    b2Body* create_body(const b2BodyDef& def);

    // Polygons keep the outer size given here: Box2D 2.4.1 adds a skin of b2_polygonRadius
    // around every polygon, so the core is inset by it, and the body gets the mass of the
    // full shape.
    b2Fixture* create_box(b2Body* body, float half_width, float half_height, const ShapeDef& def);
    // Convex hull of the points (3 to b2_maxPolygonVertices of them).
    b2Fixture* create_hull(b2Body* body, std::span<const b2Vec2> points, const ShapeDef& def);
    b2Fixture* create_circle(b2Body* body, b2Vec2 centre, float radius, const ShapeDef& def);

    // Joins a and b at a world point; the joined bodies do not collide with each other.
    void create_spring_joint(b2Body* a, b2Body* b, b2Vec2 world_anchor, const SpringJointDef& def);
    // A hinge at a world point whose brake resists relative turning with up to `max_torque`
    // newton metres. (A sprung joint with such a brake behaves the same with its spring or
    // without it, measured on a sub-stepping solver: the brake masks the spring.)
    void create_brake_joint(b2Body* a, b2Body* b, b2Vec2 world_anchor, float max_torque);

    // Advances the world by FRAME_TIME and collects that frame's hit events.
    void step();

    std::span<const HitEvent> hit_events() const { return hits_; }

    static bool hit_events_enabled(const b2Fixture* shape);

    // The underlying Box2D world, for inspection and debug drawing.
    b2World& box2d() { return world_; }
    const b2World& box2d() const { return world_; }

  private:
    class ContactListener;

    struct ShapeRecord {
        bool hit_events = false;
        b2MassData full_mass{};  // of the shape at its specified size
    };

    b2Fixture* attach(b2Body* body, const b2Shape& core, const b2Shape& full, const ShapeDef& def);
    static void apply_full_mass(b2Body* body);
    static const ShapeRecord* record_of(const b2Fixture* shape);

    // Declared so that the world goes first and its listener and records outlive it.
    std::deque<ShapeRecord> shape_records_;  // stable addresses, referenced by fixture user data
    std::vector<HitEvent> hits_;
    std::unique_ptr<ContactListener> listener_;
    b2World world_;
};

}  // namespace physics
