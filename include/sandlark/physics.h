// The game's physics: Box2D 3.1's own world, stepped one frame at a time. What the game needs
// beyond Box2D is here: the frame's length and sub-steps, the gravity, and an owner of the world
// that destroys it when it goes.
#pragma once

#include <box2d/box2d.h>

#include <span>

namespace physics {

// Box2D keeps at most B2_MAX_WORLDS worlds at once in a process (its public headers do not give
// the figure): a match is one world.
inline constexpr int MOST_WORLDS = 128;

// One frame of simulated time, and how it is split.
inline constexpr int FRAMES_PER_SECOND = 60;
inline constexpr float FRAME_TIME = 1.0f / FRAMES_PER_SECOND;  // seconds
inline constexpr int SUB_STEPS = 4;

inline constexpr b2Vec2 GRAVITY{0.0f, -9.81f};  // metres per second squared

// A Box2D world with the game's gravity and Box2D's defaults otherwise (its hit-event threshold
// of 1 m/s among them). The world owns every body, shape and joint made in it; nothing is
// destroyed one by one.
class World {
  public:
    World();
    ~World();  // b2DestroyWorld, after everything that holds its ids is gone
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    b2WorldId id() const { return id_; }
    // b2World_Step by one frame, in SUB_STEPS sub-steps.
    void step() const;
    // The hit events of the last step, valid until the next.
    std::span<const b2ContactHitEvent> hit_events() const;

  private:
    b2WorldId id_;
};

}  // namespace physics
