#include "sandlark/physics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sandlark/game/controllers.h"
#include "sandlark/game/match.h"

namespace {

// A static floor whose top face is y = 0, as the court's sand, in a world of the game's.
struct Floor {
    physics::World world;
    b2ShapeId ground_shape{};

    explicit Floor(bool hit_events = true) {
        b2BodyDef def = b2DefaultBodyDef();
        def.position = {0.0f, -5.0f};
        const b2BodyId ground = b2CreateBody(world.id(), &def);
        b2ShapeDef shape = b2DefaultShapeDef();
        shape.enableHitEvents = hit_events;
        const b2Polygon box = b2MakeBox(30.0f, 5.0f);
        ground_shape = b2CreatePolygonShape(ground, &shape, &box);
    }

    b2ShapeId add_ball(b2Vec2 position, b2Vec2 velocity, bool hit_events = true) {
        b2BodyDef def = b2DefaultBodyDef();
        def.type = b2_dynamicBody;
        def.position = position;
        const b2BodyId ball = b2CreateBody(world.id(), &def);
        b2ShapeDef shape = b2DefaultShapeDef();
        shape.material.friction = 0.3f;
        shape.material.restitution = 0.6f;
        shape.enableHitEvents = hit_events;
        const b2Circle circle{{0.0f, 0.0f}, 0.5f};
        b2Body_SetLinearVelocity(ball, velocity);
        return b2CreateCircleShape(ball, &shape, &circle);
    }
};

struct Impact {
    int frame;
    b2ContactHitEvent event;
};

std::vector<Impact> run(const physics::World& world, int frames) {
    std::vector<Impact> impacts;
    for (int frame = 0; frame < frames; ++frame) {
        world.step();
        for (const b2ContactHitEvent& hit : world.hit_events()) impacts.push_back({frame, hit});
    }
    return impacts;
}

bool same(b2ShapeId a, b2ShapeId b) {
    return B2_ID_EQUALS(a, b);
}

// What the rules rely on: one event per impact, at its point, with its speed.
TEST(HitEvents, DroppedBallRaisesOneEventPerImpactWithItsPointAndSpeed) {
    Floor floor;
    const b2ShapeId ball = floor.add_ball({3.0f, 5.5f}, {0.0f, 0.0f});
    const std::vector<Impact> impacts = run(floor.world, 600);

    ASSERT_GE(impacts.size(), 3u);
    // Falling 5 m to the sand: sqrt(2 * 9.81 * 5) = 9.90 m/s.
    EXPECT_NEAR(impacts[0].event.approachSpeed, 9.90f, 0.15f);
    float previous_speed = 1e9f;
    for (std::size_t i = 0; i < impacts.size(); ++i) {
        SCOPED_TRACE(i);
        const b2ContactHitEvent& hit = impacts[i].event;
        EXPECT_TRUE(same(hit.shapeIdA, floor.ground_shape) ||
                    same(hit.shapeIdB, floor.ground_shape));
        EXPECT_TRUE(same(hit.shapeIdA, ball) || same(hit.shapeIdB, ball));
        EXPECT_NEAR(hit.point.x, 3.0f, 1e-3f);
        // Box2D reports the point at the step's start, between the two surfaces: a fast ball
        // is up to a step's travel from the sand then.
        EXPECT_NEAR(hit.point.y, 0.0f, 0.1f);
        EXPECT_GT(hit.approachSpeed, 1.0f);            // the world's default threshold
        EXPECT_LT(hit.approachSpeed, previous_speed);  // each bounce is lower
        previous_speed = hit.approachSpeed;
        if (i > 0) {
            EXPECT_GT(impacts[i].frame, impacts[i - 1].frame + 1);  // never on two frames running
        }
    }
    EXPECT_NEAR(impacts[1].event.approachSpeed / impacts[0].event.approachSpeed, 0.6f, 0.03f);
}

TEST(HitEvents, RaisedByEitherShapeAboveTheThresholdOnly) {
    const struct {
        const char* what;
        bool ground, ball;
        b2Vec2 position, velocity;
        bool raised;
    } cases[] = {
        {"both enabled, a drop", true, true, {0.0f, 5.5f}, {0.0f, 0.0f}, true},
        {"the ball alone enabled", false, true, {0.0f, 5.5f}, {0.0f, 0.0f}, true},
        {"neither enabled", false, false, {0.0f, 5.5f}, {0.0f, 0.0f}, false},
        {"resting on the sand", true, true, {-4.0f, 0.5f}, {0.0f, 0.0f}, false},
        {"rolling on the sand", true, true, {4.0f, 0.5f}, {3.0f, 0.0f}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Floor floor(c.ground);
        floor.add_ball(c.position, c.velocity, c.ball);
        EXPECT_EQ(!run(floor.world, 300).empty(), c.raised);
    }
}

TEST(HitEvents, ListLastsUntilTheNextStep) {
    Floor floor;
    floor.add_ball({0.0f, 0.55f}, {0.0f, -5.0f});
    for (int frame = 0; frame < 10 && floor.world.hit_events().empty(); ++frame) floor.world.step();
    ASSERT_EQ(floor.world.hit_events().size(), 1u);
    const float speed = floor.world.hit_events()[0].approachSpeed;
    EXPECT_EQ(floor.world.hit_events()[0].approachSpeed, speed);  // readable again
    floor.world.step();
    EXPECT_TRUE(floor.world.hit_events().empty());
}

TEST(World, StepsTheGamesFrameUnderItsGravityAndIsGoneWithItsOwner) {
    b2WorldId id;
    {
        const physics::World world;
        id = world.id();
        EXPECT_TRUE(b2World_IsValid(id));
        EXPECT_EQ(b2World_GetGravity(id), (b2Vec2{0.0f, -9.81f}));
        EXPECT_EQ(b2World_GetHitEventThreshold(id), 1.0f);
    }
    EXPECT_FALSE(b2World_IsValid(id));
}

// Box2D keeps its worlds in one table: the one too many is refused in words, not a crash, and
// its slot comes back when a world goes.
TEST(World, OneTooManyIsRefusedAndASlotComesBack) {
    std::vector<std::unique_ptr<physics::World>> worlds;
    try {
        while (worlds.size() < 1000) worlds.push_back(std::make_unique<physics::World>());
        FAIL() << "made " << worlds.size() << " worlds";
    } catch (const std::length_error& error) {
        EXPECT_EQ(worlds.size(), 128u);
        EXPECT_NE(std::string(error.what()).find("at most 128 matches"), std::string::npos);
    }
    worlds.pop_back();
    EXPECT_NO_THROW(worlds.push_back(std::make_unique<physics::World>()));
}

// Every body's transform and velocity, bit for bit, folded into one number (FNV-1a).
std::uint64_t hash_of(const Match& match) {
    std::vector<b2BodyId> bodies = {match.court.get_ball_id(), match.court.get_net_id(),
                                    match.left.get_body_id(), match.right.get_body_id()};
    bodies.insert(bodies.end(), match.court.get_flag_ids().begin(),
                  match.court.get_flag_ids().end());
    std::uint64_t hash = 14695981039346656037u;
    for (const b2BodyId body : bodies) {
        const b2Transform t = b2Body_GetTransform(body);
        const b2Vec2 v = b2Body_GetLinearVelocity(body);
        for (const float f : {t.p.x, t.p.y, t.q.c, t.q.s, v.x, v.y}) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            for (int byte = 0; byte < 4; ++byte) {
                hash = (hash ^ ((bits >> (8 * byte)) & 0xFF)) * 1099511628211u;
            }
        }
    }
    return hash;
}

std::uint64_t hash_after(int frames) {
    Match match(Pictures::None);
    match.set_up_headless(7, dummy_shooter_controller, simple_prediction_controller);
    for (int frame = 0; frame < frames; ++frame) match.step();
    return hash_of(match);
}

// The same match gives the same bodies, bit for bit, alone or beside others on many threads. The
// constant is this build's: a change of compiler flags, of Box2D or of the game's physics
// changes it, and shows here first. Update it, with the reason, only for such a change.
TEST(Determinism, AHeadlessMatchHashesToOneConstantOnAnyNumberOfThreads) {
    constexpr int FRAMES = 3600;
    constexpr std::uint64_t EXPECTED = 8766835924660569455u;
    const std::uint64_t alone = hash_after(FRAMES);
    EXPECT_EQ(alone, EXPECTED) << "the bodies after " << FRAMES << " frames hash to " << alone;
    for (const int threads : {2, 8}) {
        std::vector<std::uint64_t> hashes(static_cast<std::size_t>(threads));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back(
                [&hashes, t] { hashes[static_cast<std::size_t>(t)] = hash_after(FRAMES); });
        }
        for (std::thread& thread : pool) thread.join();
        for (const std::uint64_t hash : hashes) EXPECT_EQ(hash, alone) << threads << " threads";
    }
}

}  // namespace
