#include "sandlark/physics.h"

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

// A 30 kg dome, as a player, whose flat base is dropped onto a ball lying on the sand.
b2Body* add_dome_on_ball(Floor& floor) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = {0.2f, 1.05f};
    def.fixedRotation = true;
    def.gravityScale = 1.5f;
    b2Body* dome = floor.world.create_body(def);
    b2Vec2 arc[7];
    for (int i = 0; i < 7; ++i) {
        const float radians = static_cast<float>(30 * i) * 3.14159274f / 180.0f;
        arc[i] = {std::cos(radians), std::sin(radians)};
    }
    floor.world.create_hull(dome, arc,
                            {.density = 20.0f, .friction = 0.0f, .enable_hit_events = true});
    return dome;
}

// Squeezed between a player and the sand, the ball must not ping-pong inside each frame: it
// reports a few slow touches as the player settles on it, never one every frame.
TEST(HitEvents, BallSqueezedUnderAPlayerReportsNoTouchEveryFrame) {
    Floor floor;
    b2Body* ball = floor.add_ball({0.0f, 0.5f}, {0.0f, 0.0f});
    const b2Body* dome = add_dome_on_ball(floor);
    int touches = 0;
    int previous_touch = -10;
    for (const Impact& impact : run(floor.world, 120)) {
        if (!impact.event.involves(dome->GetFixtureList())) continue;
        SCOPED_TRACE(impact.frame);
        ++touches;
        EXPECT_GT(impact.frame, previous_touch + 1) << "touches on two frames in a row";
        EXPECT_LT(impact.event.approach_speed, 5.0f);
        previous_touch = impact.frame;
    }
    EXPECT_LE(touches, 10);
    EXPECT_LT(ball->GetPosition().y, 0.51f);  // still under the player
}

// A moving pair less than 2 cm apart when a frame starts is solved through that whole frame, as
// a sub-stepping solver's speculative contact is: its hit event comes in that frame, before the
// ball sinks into the other body. A pair further apart that meets within a frame waits for the
// next one.
TEST(HitEvents, MovingPairsCloseAtTheFrameStartTouchInThatFrame) {
    const struct {
        const char* name;
        float gap;  // metres, at the frame's start
        int touch_frame;
    } cases[] = {{"within the speculative distance", 0.015f, 0}, {"further apart", 0.04f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        physics::World world({0.0f, 0.0f});
        b2BodyDef def;
        def.type = b2_dynamicBody;
        b2Body* block = world.create_body(def);
        world.create_box(block, 0.5f, 0.5f, {.density = 20.0f});
        def.position = {-1.0f - c.gap, 0.0f};
        b2Body* ball = world.create_body(def);
        world.create_circle(ball, {0.0f, 0.0f}, 0.5f, {.enable_hit_events = true});
        world.step();  // at rest: the world finds the pair, as it has in a running match
        ball->SetLinearVelocity({12.0f, 0.0f});  // 5 cm per sub-step

        int touch_frame = -1;
        for (int frame = 0; frame < 3 && touch_frame < 0; ++frame) {
            world.step();
            if (!world.hit_events().empty()) touch_frame = frame;
        }
        EXPECT_EQ(touch_frame, c.touch_frame);
        if (c.touch_frame == 0) {
            const float sink = 1.0f - (block->GetPosition().x - ball->GetPosition().x);
            EXPECT_LT(sink, 0.03f);
        }
    }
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

namespace {

// Two links joined at a right angle, the first free to turn about a pin at its far end; a
// heavier ball rests on the first link, a little short of the second. Weightless, so that only
// the turn moves anything.
struct LinkCorner {
    physics::World world{{0.0f, 0.0f}};
    b2Body* first = nullptr;
    b2Body* second = nullptr;
    b2Body* ball = nullptr;

    explicit LinkCorner(float gap) {
        b2BodyDef def;
        b2Body* pin = world.create_body(def);
        world.create_box(pin, 0.1f, 0.1f, {});
        def.type = b2_dynamicBody;
        def.position = {0.5f, 0.0f};
        first = world.create_body(def);
        world.create_box(first, 0.5f, 0.125f, {.density = 0.5f});
        world.create_spring_joint(pin, first, {0.0f, 0.0f}, {});  // a free hinge
        def.position = {1.125f, 0.5f};
        def.angle = b2_pi / 2.0f;
        second = world.create_body(def);
        world.create_box(second, 0.5f, 0.125f, {.density = 0.5f});
        world.create_brake_joint(first, second, {1.125f, 0.0f}, 200.0f);
        def.position = {0.5f - gap, 0.625f};
        def.angle = 0.0f;
        ball = world.create_body(def);
        world.create_circle(ball, {0.0f, 0.0f}, 0.5f, {.enable_hit_events = true});
        for (int frame = 0; frame < 3; ++frame) world.step();  // the world finds the pairs
    }

    // Both links turn about the pin together, anticlockwise: the first presses up into the
    // ball, the second closes on it from the side.
    void turn(float angular_speed) {
        for (b2Body* link : {first, second}) {
            const b2Vec2 r = link->GetWorldCenter();
            link->SetAngularVelocity(angular_speed);
            link->SetLinearVelocity({-angular_speed * r.y, angular_speed * r.x});
        }
    }
};

// The second link's hit carries the speed at which it closed on the ball when the frame began,
// within 2 cm of it, although the first link's contact with the ball and the joint slow it
// before it touches (a sub-stepping solver measures the speed when the frame begins).
TEST(HitEvents, ALinkClosingOnABallRestingOnTheNextReportsItsSpeedAtTheFrameStart) {
    const struct {
        float gap;            // metres between the ball and the second link
        float closing_speed;  // metres per second, of the second link's face at the ball
    } cases[] = {{0.005f, 1.875f}, {0.01f, 2.5f}, {0.015f, 3.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        LinkCorner corner(c.gap);
        corner.turn(c.closing_speed / 0.625f);  // the ball's centre is 0.625 m above the pin
        corner.world.step();
        const b2Fixture* ball = corner.ball->GetFixtureList();
        const b2Fixture* second = corner.second->GetFixtureList();
        std::vector<float> speeds;
        for (const physics::HitEvent& hit : corner.world.hit_events()) {
            if (hit.involves(ball) && hit.involves(second)) speeds.push_back(hit.approach_speed);
        }
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_NEAR(speeds[0], c.closing_speed, 0.02f * c.closing_speed);
    }
}

}  // namespace
