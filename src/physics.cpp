#include "physics.h"

#include <algorithm>
#include <cassert>

namespace physics {
namespace {

using ShapePair = std::pair<const b2Fixture*, const b2Fixture*>;

bool both_dynamic(const b2Contact& contact) {
    return contact.GetFixtureA()->GetBody()->GetType() == b2_dynamicBody &&
           contact.GetFixtureB()->GetBody()->GetType() == b2_dynamicBody;
}

// Moves every edge of a convex polygon inwards by `distance`.
b2PolygonShape inset(const b2PolygonShape& outer, float distance) {
    const int count = outer.m_count;
    b2Vec2 points[b2_maxPolygonVertices];
    for (int i = 0; i < count; ++i) {
        const b2Vec2 before = outer.m_normals[(i + count - 1) % count];
        const b2Vec2 after = outer.m_normals[i];
        // The corner moves along the bisector, far enough for both edges to move `distance`.
        const float scale = distance / (1.0f + b2Dot(before, after));
        points[i] = outer.m_vertices[i] - scale * (before + after);
    }
    b2PolygonShape core;
    core.Set(points, count);
    return core;
}

}  // namespace

// Box2D 2.4.1 finds new contacts at every Step, a sub-stepping solver only once per frame.
// Contacts between two moving bodies that begin inside a frame are therefore held back until
// the next frame. Hit events are made from the approach speed before the solve and kept only
// where the solver really pushed the shapes apart.
class World::ContactListener final : public b2ContactListener {
  public:
    explicit ContactListener(std::vector<HitEvent>& hits) : hits_(hits) {
        first_step_pairs_.reserve(64);
        pending_.reserve(64);
    }

    void begin_frame() {
        first_step_pairs_.clear();
        hits_.clear();
    }

    void begin_sub_step(int index) {
        sub_step_ = index;
        pending_.clear();
    }

    void PreSolve(b2Contact* contact, const b2Manifold*) override {
        b2Fixture* a = contact->GetFixtureA();
        b2Fixture* b = contact->GetFixtureB();
        if (both_dynamic(*contact)) {
            const ShapePair pair{a, b};
            if (sub_step_ == 0) {
                first_step_pairs_.push_back(pair);
            } else if (std::find(first_step_pairs_.begin(), first_step_pairs_.end(), pair) ==
                       first_step_pairs_.end()) {
                contact->SetEnabled(false);
                return;
            }
        }
        if (!hit_events_enabled(a) && !hit_events_enabled(b)) return;

        b2WorldManifold manifold;
        contact->GetWorldManifold(&manifold);
        Pending pending{contact, contact->GetManifold()->pointCount, manifold.normal, {}, {}};
        for (int i = 0; i < pending.point_count; ++i) {
            const b2Vec2 point = manifold.points[i];
            const b2Vec2 relative = b->GetBody()->GetLinearVelocityFromWorldPoint(point) -
                                    a->GetBody()->GetLinearVelocityFromWorldPoint(point);
            pending.points[i] = point;
            pending.approach_speeds[i] = -b2Dot(relative, manifold.normal);
        }
        pending_.push_back(pending);
    }

    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override {
        // Search from the back: a contact solved again for time of impact has a newer entry.
        const auto found =
            std::find_if(pending_.rbegin(), pending_.rend(),
                         [contact](const Pending& p) { return p.contact == contact; });
        if (found == pending_.rend()) return;

        int fastest = -1;
        const int count = std::min(found->point_count, impulse->count);
        for (int i = 0; i < count; ++i) {
            // A point that the solver did not push is only speculative: it never touched.
            if (impulse->normalImpulses[i] <= 0.0f) continue;
            if (found->approach_speeds[i] <= HIT_EVENT_THRESHOLD) continue;
            if (fastest < 0 || found->approach_speeds[i] > found->approach_speeds[fastest])
                fastest = i;
        }
        if (fastest < 0) return;

        const HitEvent hit{contact->GetFixtureA(), contact->GetFixtureB(), found->points[fastest],
                           found->normal, found->approach_speeds[fastest]};
        record(hit);
    }

  private:
    struct Pending {
        b2Contact* contact;
        int point_count;
        b2Vec2 normal;
        b2Vec2 points[b2_maxManifoldPoints];
        float approach_speeds[b2_maxManifoldPoints];
    };

    // One event per pair of shapes and frame: the fastest of its sub-steps.
    void record(const HitEvent& hit) {
        const auto existing = std::find_if(hits_.begin(), hits_.end(), [&hit](const HitEvent& h) {
            return h.involves(hit.shape_a) && h.involves(hit.shape_b);
        });
        if (existing == hits_.end()) {
            hits_.push_back(hit);
        } else if (hit.approach_speed > existing->approach_speed) {
            *existing = hit;
        }
    }

    std::vector<HitEvent>& hits_;
    std::vector<ShapePair> first_step_pairs_;
    std::vector<Pending> pending_;
    int sub_step_ = 0;
};

World::World(b2Vec2 gravity)
    : listener_(std::make_unique<ContactListener>(hits_)), world_(gravity) {
    world_.SetAllowSleeping(true);
    world_.SetContactListener(listener_.get());
    hits_.reserve(32);
}

World::~World() = default;

b2Body* World::create_body(const b2BodyDef& def) {
    return world_.CreateBody(&def);
}

b2Fixture* World::create_box(b2Body* body, float half_width, float half_height,
                             const ShapeDef& def) {
    b2PolygonShape full;
    full.SetAsBox(half_width, half_height);
    b2PolygonShape core;
    core.SetAsBox(std::max(half_width - b2_polygonRadius, b2_linearSlop),
                  std::max(half_height - b2_polygonRadius, b2_linearSlop));
    return attach(body, core, full, def);
}

b2Fixture* World::create_hull(b2Body* body, std::span<const b2Vec2> points, const ShapeDef& def) {
    assert(points.size() >= 3 && points.size() <= b2_maxPolygonVertices);
    b2PolygonShape full;
    full.Set(points.data(), static_cast<int32>(points.size()));
    return attach(body, inset(full, b2_polygonRadius), full, def);
}

b2Fixture* World::create_circle(b2Body* body, b2Vec2 centre, float radius, const ShapeDef& def) {
    b2CircleShape circle;
    circle.m_p = centre;
    circle.m_radius = radius;
    return attach(body, circle, circle, def);
}

b2Fixture* World::attach(b2Body* body, const b2Shape& core, const b2Shape& full,
                         const ShapeDef& def) {
    ShapeRecord& record = shape_records_.emplace_back();
    record.hit_events = def.enable_hit_events;
    full.ComputeMass(&record.full_mass, def.density);

    b2FixtureDef fixture;
    fixture.shape = &core;
    fixture.density = def.density;
    fixture.friction = def.friction;
    fixture.restitution = def.restitution;
    fixture.filter.categoryBits = def.category_bits;
    fixture.filter.maskBits = def.mask_bits;
    fixture.userData.pointer = reinterpret_cast<std::uintptr_t>(&record);
    b2Fixture* created = body->CreateFixture(&fixture);
    if (body->GetType() == b2_dynamicBody) apply_full_mass(body);
    return created;
}

// Box2D derived the mass from the inset cores; give the body the mass of the full shapes.
void World::apply_full_mass(b2Body* body) {
    b2MassData total{};
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const ShapeRecord* record = record_of(f);
        total.mass += record->full_mass.mass;
        total.center += record->full_mass.mass * record->full_mass.center;
        total.I += record->full_mass.I;
    }
    if (total.mass <= 0.0f) return;  // Box2D's own default mass stands
    total.center *= 1.0f / total.mass;
    body->SetMassData(&total);
}

void World::create_spring_joint(b2Body* a, b2Body* b, b2Vec2 world_anchor,
                                const SpringJointDef& def) {
    if (def.max_brake_torque > 0.0f) {
        // A hinge whose motor, held at speed zero, brakes the relative turning. The brake masks
        // the spring (a sub-stepping solver gives the same bunting with the spring as without
        // it), and one joint costs half of a spring joint plus a friction joint.
        b2RevoluteJointDef hinge;
        hinge.Initialize(a, b, world_anchor);
        hinge.referenceAngle = 0.0f;
        hinge.enableMotor = true;
        hinge.motorSpeed = 0.0f;
        hinge.maxMotorTorque = def.max_brake_torque;
        hinge.collideConnected = false;
        world_.CreateJoint(&hinge);
        return;
    }
    b2WeldJointDef spring;
    spring.Initialize(a, b, world_anchor);
    spring.referenceAngle = 0.0f;  // the angle the spring pulls back to
    spring.collideConnected = false;
    b2AngularStiffness(spring.stiffness, spring.damping, def.hertz, def.damping_ratio, a, b);
    world_.CreateJoint(&spring);
}

void World::step() {
    listener_->begin_frame();
    for (int i = 0; i < SUB_STEPS; ++i) {
        listener_->begin_sub_step(i);
        world_.Step(FRAME_TIME / SUB_STEPS, VELOCITY_ITERATIONS, POSITION_ITERATIONS);
    }
}

bool World::hit_events_enabled(const b2Fixture* shape) {
    const ShapeRecord* record = record_of(shape);
    return record != nullptr && record->hit_events;
}

const World::ShapeRecord* World::record_of(const b2Fixture* shape) {
    // Box2D 2.4.1 offers the user data only through a non-const accessor; it is only read here.
    const uintptr_t pointer = const_cast<b2Fixture*>(shape)->GetUserData().pointer;
    return reinterpret_cast<const ShapeRecord*>(pointer);
}

}  // namespace physics
