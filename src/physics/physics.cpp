#include "sandlark/physics.h"

#include <box2d/b2_distance.h>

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

// Box2D 2.4.1 finds new contacts at every Step; a sub-stepping solver finds them once per frame,
// before its sub-steps, and solves every pair then closer than its speculative distance through
// all of them. Contacts between two moving bodies that begin later in the frame are therefore
// held back until the next frame.
//
// The sub-stepping solver also applies restitution once per frame, from the approach speed at
// the frame's start, and makes its hit events from that speed. Box2D 2.4.1 would bounce again
// in every sub-step: a ball squeezed between a player and the sand would ping-pong between them
// and report hits at many metres per second on every frame. So each pair of shapes bounces and
// takes its approach speed only in the first sub-step that solves it in a frame, and its hit
// event is kept where the solver pushed the shapes apart in any sub-step.
class World::ContactListener final : public b2ContactListener {
  public:
    explicit ContactListener(std::vector<HitEvent>& hits) : hits_(hits) {
        admitted_pairs_.reserve(64);
        solved_.reserve(64);
    }

    // Before the frame's first sub-step: every moving pair touching or nearly touching now is
    // solved through the whole frame. A sub-stepping solver measures a nearly touching pair's
    // approach speed now, before anything else in the frame slows it; Box2D 2.4.1 first sees
    // the pair when it overlaps, sub-steps or a frame later, by when a joint or a neighbouring
    // contact may have taken that speed away. So the speed now is kept for the pair's first
    // solve.
    void begin_frame(b2Contact* contacts) {
        admitted_pairs_.clear();
        solved_.clear();
        hits_.clear();
        sub_step_ = 0;
        // Speeds kept last frame for pairs still not solved are one frame old: kept once more.
        std::erase_if(early_speeds_, [](const EarlySpeed& e) { return e.frames_old > 0; });
        for (EarlySpeed& e : early_speeds_) ++e.frames_old;
        for (b2Contact* c = contacts; c != nullptr; c = c->GetNext()) {
            if (!both_dynamic(*c)) continue;
            if (c->IsTouching()) {
                admitted_pairs_.push_back(pair_of(*c));
                continue;
            }
            const b2DistanceOutput gap = distance_of(*c);
            if (gap.distance >= SPECULATIVE_DISTANCE) continue;
            admitted_pairs_.push_back(pair_of(*c));
            if (hit_events_enabled(c->GetFixtureA()) || hit_events_enabled(c->GetFixtureB()))
                keep_early_speed(*c, gap);
        }
    }

    void begin_sub_step(int index) { sub_step_ = index; }

    // After the frame's last sub-step: one event per pair that was pushed apart, at its fastest
    // point approaching faster than the threshold.
    void end_frame() {
        for (const Solved& solved : solved_) {
            if (!solved.hit_events || !solved.pushed) continue;
            int fastest = -1;
            for (int i = 0; i < solved.point_count; ++i) {
                if (solved.approach_speeds[i] <= HIT_EVENT_THRESHOLD) continue;
                if (fastest < 0 || solved.approach_speeds[i] > solved.approach_speeds[fastest])
                    fastest = i;
            }
            if (fastest < 0) continue;
            hits_.push_back({const_cast<b2Fixture*>(solved.pair.first),
                             const_cast<b2Fixture*>(solved.pair.second), solved.points[fastest],
                             solved.normal, solved.approach_speeds[fastest]});
        }
    }

    void PreSolve(b2Contact* contact, const b2Manifold*) override {
        const ShapePair pair = pair_of(*contact);
        if (both_dynamic(*contact)) {
            if (sub_step_ == 0) {
                if (!admitted(pair)) admitted_pairs_.push_back(pair);
            } else if (!admitted(pair)) {
                contact->SetEnabled(false);
                return;
            }
        }
        if (find_solved(pair) != nullptr) {
            contact->SetRestitution(0.0f);  // it bounced in an earlier sub-step of this frame
            return;
        }
        contact->ResetRestitution();
        solved_.push_back(first_solve(*contact, pair));
    }

    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override {
        Solved* solved = find_solved(pair_of(*contact));
        if (solved == nullptr) return;
        // A point that the solver did not push is only speculative: it never touched.
        for (int i = 0; i < impulse->count; ++i) {
            if (impulse->normalImpulses[i] > 0.0f) solved->pushed = true;
        }
    }

  private:
    // A pair of shapes as first solved in this frame.
    struct Solved {
        ShapePair pair;
        bool hit_events;
        bool pushed;
        int point_count;
        b2Vec2 normal;
        b2Vec2 points[b2_maxManifoldPoints];
        float approach_speeds[b2_maxManifoldPoints];
    };

    static ShapePair pair_of(const b2Contact& contact) {
        return {contact.GetFixtureA(), contact.GetFixtureB()};
    }

    static b2DistanceOutput distance_of(const b2Contact& contact) {
        const b2Fixture* a = contact.GetFixtureA();
        const b2Fixture* b = contact.GetFixtureB();
        b2DistanceInput input;
        input.proxyA.Set(a->GetShape(), contact.GetChildIndexA());
        input.proxyB.Set(b->GetShape(), contact.GetChildIndexB());
        input.transformA = a->GetBody()->GetTransform();
        input.transformB = b->GetBody()->GetTransform();
        input.useRadii = true;  // polygons with their skin
        b2SimplexCache cache;
        cache.count = 0;
        b2DistanceOutput output;
        b2Distance(&output, &cache, &input);
        return output;
    }

    // The approach speed of a nearly touching pair along the line between its closest points.
    void keep_early_speed(const b2Contact& contact, const b2DistanceOutput& gap) {
        const b2Vec2 between = gap.pointB - gap.pointA;
        if (between.LengthSquared() <= 0.0f) return;
        const b2Vec2 normal = (1.0f / between.Length()) * between;
        const b2Body* a = contact.GetFixtureA()->GetBody();
        const b2Body* b = contact.GetFixtureB()->GetBody();
        const b2Vec2 relative = b->GetLinearVelocityFromWorldPoint(gap.pointB) -
                                a->GetLinearVelocityFromWorldPoint(gap.pointA);
        const float speed = -b2Dot(relative, normal);
        if (speed <= HIT_EVENT_THRESHOLD) return;
        const ShapePair pair = pair_of(contact);
        const auto found = std::find_if(early_speeds_.begin(), early_speeds_.end(),
                                        [&pair](const EarlySpeed& e) { return e.pair == pair; });
        if (found != early_speeds_.end()) {
            *found = {pair, speed, 0};
        } else {
            early_speeds_.push_back({pair, speed, 0});
        }
    }

    // The speed kept for a pair at a frame's start, taken once, or 0.
    float take_early_speed(const ShapePair& pair) {
        const auto found = std::find_if(early_speeds_.begin(), early_speeds_.end(),
                                        [&pair](const EarlySpeed& e) { return e.pair == pair; });
        if (found == early_speeds_.end()) return 0.0f;
        const float speed = found->speed;
        early_speeds_.erase(found);
        return speed;
    }

    Solved first_solve(b2Contact& contact, const ShapePair& pair) {
        const b2Fixture* a = pair.first;
        const b2Fixture* b = pair.second;
        Solved solved{pair, hit_events_enabled(a) || hit_events_enabled(b), false, 0, {}, {}, {}};
        if (!solved.hit_events) return solved;
        b2WorldManifold manifold;
        contact.GetWorldManifold(&manifold);
        solved.point_count = contact.GetManifold()->pointCount;
        solved.normal = manifold.normal;
        const float early_speed = take_early_speed(pair);
        for (int i = 0; i < solved.point_count; ++i) {
            const b2Vec2 point = manifold.points[i];
            const b2Vec2 relative = b->GetBody()->GetLinearVelocityFromWorldPoint(point) -
                                    a->GetBody()->GetLinearVelocityFromWorldPoint(point);
            solved.points[i] = point;
            solved.approach_speeds[i] = std::max(-b2Dot(relative, manifold.normal), early_speed);
        }
        return solved;
    }

    bool admitted(const ShapePair& pair) const {
        return std::find(admitted_pairs_.begin(), admitted_pairs_.end(), pair) !=
               admitted_pairs_.end();
    }

    Solved* find_solved(const ShapePair& pair) {
        const auto found = std::find_if(solved_.begin(), solved_.end(),
                                        [&pair](const Solved& s) { return s.pair == pair; });
        return found == solved_.end() ? nullptr : &*found;
    }

    // A nearly touching pair's approach speed at a frame's start, for its first solve.
    struct EarlySpeed {
        ShapePair pair;
        float speed;
        int frames_old;
    };

    std::vector<HitEvent>& hits_;
    std::vector<EarlySpeed> early_speeds_;
    std::vector<ShapePair> admitted_pairs_;
    std::vector<Solved> solved_;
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

void World::create_brake_joint(b2Body* a, b2Body* b, b2Vec2 world_anchor, float max_torque) {
    // A hinge whose motor, held at speed zero, brakes the relative turning: one joint costs half
    // of a spring joint plus a friction joint.
    b2RevoluteJointDef hinge;
    hinge.Initialize(a, b, world_anchor);
    hinge.referenceAngle = 0.0f;
    hinge.enableMotor = true;
    hinge.motorSpeed = 0.0f;
    hinge.maxMotorTorque = max_torque;
    hinge.collideConnected = false;
    world_.CreateJoint(&hinge);
}

void World::create_spring_joint(b2Body* a, b2Body* b, b2Vec2 world_anchor,
                                const SpringJointDef& def) {
    b2WeldJointDef spring;
    spring.Initialize(a, b, world_anchor);
    spring.referenceAngle = 0.0f;  // the angle the spring pulls back to
    spring.collideConnected = false;
    b2AngularStiffness(spring.stiffness, spring.damping, def.hertz, def.damping_ratio, a, b);
    world_.CreateJoint(&spring);
}

void World::step() {
    listener_->begin_frame(world_.GetContactList());
    for (int i = 0; i < SUB_STEPS; ++i) {
        listener_->begin_sub_step(i);
        world_.Step(FRAME_TIME / SUB_STEPS, VELOCITY_ITERATIONS, POSITION_ITERATIONS);
    }
    listener_->end_frame();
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
