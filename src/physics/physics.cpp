#include "sandlark/physics.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace physics {

namespace {

// Box2D keeps its worlds in one table of B2_MAX_WORLDS slots, taken and given back without a
// lock: matches made and ended on several threads at once take turns here.
std::mutex worlds_table;

}  // namespace

World::World() {
    b2WorldDef def = b2DefaultWorldDef();
    def.gravity = GRAVITY;
    const std::lock_guard lock(worlds_table);
    id_ = b2CreateWorld(&def);
    if (B2_IS_NULL(id_)) {
        throw std::length_error("at most " + std::to_string(MOST_WORLDS) +
                                " matches can exist at once in one process (Box2D's limit)");
    }
}

World::~World() {
    const std::lock_guard lock(worlds_table);
    b2DestroyWorld(id_);
}

void World::step() const {
    b2World_Step(id_, FRAME_TIME, SUB_STEPS);
}

std::span<const b2ContactHitEvent> World::hit_events() const {
    const b2ContactEvents events = b2World_GetContactEvents(id_);
    return {events.hitEvents, static_cast<std::size_t>(events.hitCount)};
}

}  // namespace physics
