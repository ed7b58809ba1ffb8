#include "physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float GRAVITY = -9.81f;

// A static floor whose top face is y = 0, as the court's sand.
struct Floor {
    physics::World world{{0.0f, GRAVITY}};
    b2Body* ground = nullptr;
    b2Fixture* ground_shape = nullptr;

    explicit Floor(bool hit_events = true) {
        b2BodyDef def;
        def.position = {0.0f, -5.0f};
        ground = world.create_body(def);
        ground_shape = world.create_box(ground, 30.0f, 5.0f, {.enable_hit_events = hit_events});
    }

    b2Body* add_ball(b2Vec2 position, b2Vec2 velocity, bool hit_events = true) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = position;
        b2Body* ball = world.create_body(def);
        world.create_circle(
            ball, {0.0f, 0.0f}, 0.5f,
            {.friction = 0.3f, .restitution = 0.6f, .enable_hit_events = hit_events});
        ball->SetLinearVelocity(velocity);
        return ball;
    }
};

struct Impact {
    int frame;
    physics::HitEvent event;
};

std::vector<Impact> run(physics::World& world, int frames) {
    std::vector<Impact> impacts;
    for (int frame = 0; frame < frames; ++frame) {
        world.step();
        for (const physics::HitEvent& hit : world.hit_events()) impacts.push_back({frame, hit});
    }
    return impacts;
}

TEST(HitEvents, DroppedBallRaisesOneEventPerImpactWithItsPointAndSpeed) {
    Floor floor;
    const b2Body* ball = floor.add_ball({3.0f, 5.5f}, {0.0f, 0.0f});
    const std::vector<Impact> impacts = run(floor.world, 600);

    ASSERT_GE(impacts.size(), 3u);
    // Falling 5 m to the sand: sqrt(2 * 9.81 * 5) = 9.90 m/s.
    EXPECT_NEAR(impacts[0].event.approach_speed, 9.90f, 0.15f);
    float previous_speed = 1e9f;
    for (std::size_t i = 0; i < impacts.size(); ++i) {
        SCOPED_TRACE(i);
        const physics::HitEvent& hit = impacts[i].event;
        const bool ground_first = hit.shape_a == floor.ground_shape;
        EXPECT_TRUE(ground_first || hit.shape_b == floor.ground_shape);
        EXPECT_TRUE(hit.shape_a == ball->GetFixtureList() || hit.shape_b == ball->GetFixtureList());
        EXPECT_NEAR(hit.point.x, 3.0f, 1e-3f);
        EXPECT_NEAR(hit.point.y, 0.0f, 0.02f);
        EXPECT_GT(hit.approach_speed, physics::HIT_EVENT_THRESHOLD);
        EXPECT_LT(hit.approach_speed, previous_speed);  // each bounce is lower
        previous_speed = hit.approach_speed;
        // A bounce never reports on two frames in a row.
        if (i > 0) {
            EXPECT_GT(impacts[i].frame, impacts[i - 1].frame + 1);
        }
    }
    // Restitution 0.6: each impact is about 0.6 times as fast as the one before.
    EXPECT_NEAR(impacts[1].event.approach_speed / impacts[0].event.approach_speed, 0.6f, 0.03f);
}

TEST(HitEvents, RestingOrRollingBallRaisesNone) {
    Floor floor;
    floor.add_ball({-4.0f, 0.5f}, {0.0f, 0.0f});
    floor.add_ball({4.0f, 0.5f}, {3.0f, 0.0f});
    EXPECT_TRUE(run(floor.world, 300).empty());
}

TEST(HitEvents, ShapesWithoutHitEventsRaiseNone) {
    Floor floor(/*hit_events=*/false);
    floor.add_ball({0.0f, 5.5f}, {0.0f, 0.0f}, /*hit_events=*/false);
    EXPECT_TRUE(run(floor.world, 300).empty());
}

TEST(HitEvents, EitherShapeEnablesThem) {
    Floor floor(/*hit_events=*/false);
    floor.add_ball({0.0f, 5.5f}, {0.0f, 0.0f}, /*hit_events=*/true);
    EXPECT_FALSE(run(floor.world, 120).empty());
}

TEST(HitEvents, ListLastsUntilTheNextStep) {
    Floor floor;
    floor.add_ball({0.0f, 0.55f}, {0.0f, -5.0f});
    floor.world.step();
    ASSERT_EQ(floor.world.hit_events().size(), 1u);
    const float speed = floor.world.hit_events()[0].approach_speed;
    EXPECT_EQ(floor.world.hit_events()[0].approach_speed, speed);  // readable again
    floor.world.step();
    EXPECT_TRUE(floor.world.hit_events().empty());
}

// Box2D 2.4.1 puts a skin around polygons; the module keeps the specified outer size and mass.
TEST(Polygons, KeepTheirOuterSizeAndFullMass) {
    Floor floor;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = {0.0f, 0.6f};
    b2Body* box = floor.world.create_body(def);
    floor.world.create_box(box, 0.5f, 0.5f, {.density = 2.0f});
    EXPECT_FLOAT_EQ(box->GetMass(), 2.0f);  // 1 m x 1 m at 2 kg/m^2

    const b2Vec2 corners[] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    def.position = {5.0f, 0.2f};
    b2Body* triangle = floor.world.create_body(def);
    floor.world.create_hull(triangle, corners, {.density = 10.0f});
    EXPECT_FLOAT_EQ(triangle->GetMass(), 10.0f);  // area 1 m^2
    EXPECT_NEAR(triangle->GetLocalCenter().y, 1.0f / 3.0f, 1e-5f);

    run(floor.world, 120);
    // Resting with the bottom face on the sand, give or take Box2D's allowed overlap.
    EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.006f);
    EXPECT_NEAR(triangle->GetPosition().y, 0.0f, 0.006f);
}

TEST(Polygons, DefaultShapeSettings) {
    Floor floor;
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = floor.world.create_body(def);
    const b2Fixture* shape = floor.world.create_box(body, 1.0f, 1.0f, {});
    EXPECT_FLOAT_EQ(shape->GetDensity(), 1.0f);
    EXPECT_FLOAT_EQ(shape->GetFriction(), 0.6f);
    EXPECT_FLOAT_EQ(shape->GetRestitution(), 0.0f);
    EXPECT_EQ(shape->GetFilterData().categoryBits, 1);
    EXPECT_EQ(shape->GetFilterData().maskBits, 0xFFFF);
    EXPECT_FALSE(shape->IsSensor());
    EXPECT_FALSE(physics::World::hit_events_enabled(shape));
}

}  // namespace
