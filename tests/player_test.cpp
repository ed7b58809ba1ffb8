#include "sandlark/game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "sandlark/game/court.h"

namespace {

// One player on a real court, driven by a controller the test sets; no window.
struct PlayerFixture : ::testing::Test {
    physics::World world;
    Court court{world.id()};
    Player left{world.id(), court.get_ball_id(), true};
    Player right{world.id(), court.get_ball_id(), false};
    Info seen{};
    Action next{false, 0.0f};

    PlayerFixture() {
        // The ball waits high above the far corner, out of everyone's way.
        b2Body_SetTransform(court.get_ball_id(), {-19.0f, 50.0f}, b2Rot_identity);
        b2Body_SetGravityScale(court.get_ball_id(), 0.0f);
        b2Body_SetLinearVelocity(court.get_ball_id(), {0.0f, 0.0f});
    }

    // The left player shows the controller what it sees and does what `next` says.
    void script_left() {
        left.set_controller_function([this](const Info& info) {
            seen = info;
            return next;
        });
    }

    b2BodyId left_body() const { return left.get_body_id(); }

    // Stands the left player on the sand and lets it settle.
    void settle_left(float x) {
        next = {false, -x};  // the left player's frame is mirrored
        b2Body_SetTransform(left_body(), {x, 0.0f}, b2Rot_identity);
        for (int i = 0; i < 30; ++i) frame();
    }

    void frame() {
        left.update();
        right.update();
        world.step();
    }
};

TEST_F(PlayerFixture, DomeWeighs30KgAndStandsOneMetreTall) {
    EXPECT_FLOAT_EQ(b2Body_GetMass(left_body()), 30.0f);
    EXPECT_TRUE(b2Body_IsFixedRotation(left_body()));
    EXPECT_EQ(b2Body_GetGravityScale(left_body()), 1.5f);
    EXPECT_EQ(b2Body_GetPosition(left_body()), (b2Vec2{-8.0f, 0.2f}));
    EXPECT_EQ(b2Body_GetPosition(right.get_body_id()), (b2Vec2{8.0f, 0.2f}));
    EXPECT_EQ(b2Shape_GetFilter(left.get_shape_id()).categoryBits, 2u);
    EXPECT_EQ(b2Shape_GetFriction(left.get_shape_id()), 0.0f);
    EXPECT_TRUE(b2Shape_AreHitEventsEnabled(left.get_shape_id()));

    // The hull of seven points on the arc: a flat base through the origin, six edges above.
    const b2Polygon dome = b2Shape_GetPolygon(left.get_shape_id());
    EXPECT_EQ(dome.count, 7);
    EXPECT_EQ(dome.radius, 0.0f);
    const b2AABB box = b2ComputePolygonAABB(&dome, b2Transform_identity);
    EXPECT_NEAR(box.upperBound.y, 1.0f, 1e-5f);
    EXPECT_NEAR(box.lowerBound.y, 0.0f, 1e-5f);
    EXPECT_NEAR(box.lowerBound.x, -1.0f, 1e-5f);
    EXPECT_NEAR(box.upperBound.x, 1.0f, 1e-5f);

    script_left();
    next = {false, 8.0f};
    for (int i = 0; i < 60; ++i) frame();
    // At rest on the sand, low enough to jump.
    EXPECT_LT(b2Body_GetPosition(left_body()).y, 0.01f);
    EXPECT_NEAR(b2Body_GetPosition(left_body()).y, 0.0f, 0.003f);
}

TEST_F(PlayerFixture, LeftPlayerSeesAMirroredScene) {
    script_left();
    b2Body_SetTransform(left_body(), {-8.0f, 0.0f}, b2Rot_identity);
    b2Body_SetTransform(court.get_ball_id(), {-3.0f, 4.0f}, b2Rot_identity);
    b2Body_SetLinearVelocity(court.get_ball_id(), {2.0f, -1.0f});
    next = {false, 6.0f};
    left.update();
    EXPECT_EQ(seen.player_position, (b2Vec2{8.0f, 0.0f}));
    EXPECT_EQ(seen.ball_position, (b2Vec2{3.0f, 4.0f}));
    EXPECT_EQ(seen.ball_velocity, (b2Vec2{-2.0f, -1.0f}));
    // Target 6 in its frame is world x = -6, two metres to its right: full speed that way.
    EXPECT_FLOAT_EQ(b2Body_GetLinearVelocity(left_body()).x, 10.0f);
}

TEST_F(PlayerFixture, RunningImpulseSetsTheSpeedAtOnce) {
    const struct {
        const char* name;
        float offset;
        float speed;
    } cases[] = {
        {"half a metre right", 0.5f, 5.0f},
        {"three metres left: capped", -3.0f, -10.0f},
        {"at the target: stop", 0.0f, 0.0f},
        {"far right: capped", 30.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        b2Body_SetTransform(left_body(), {-8.0f, 3.0f}, b2Rot_identity);
        b2Body_SetLinearVelocity(left_body(), {7.0f, -2.0f});
        left.move_to(-8.0f + c.offset);
        EXPECT_NEAR(b2Body_GetLinearVelocity(left_body()).x, c.speed, 1e-5f);
        EXPECT_FLOAT_EQ(b2Body_GetLinearVelocity(left_body()).y, -2.0f);  // left alone
    }
}

TEST_F(PlayerFixture, StandsOnTheGroundOnlyBelowOneCentimetre) {
    script_left();
    b2Body_SetTransform(left_body(), {-8.0f, 0.01f}, b2Rot_identity);
    left.update();
    EXPECT_FALSE(left.has_jump());
    b2Body_SetTransform(left_body(), {-8.0f, 0.0099f}, b2Rot_identity);
    left.update();
    EXPECT_TRUE(left.has_jump());
}

TEST_F(PlayerFixture, JumpAskedThreeFramesRunningGivesTwoImpulses) {
    script_left();
    settle_left(-8.0f);
    next.jump = true;
    const float speeds[] = {5.0f, 5.0f, 0.0f};  // what each update adds upwards
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float before = b2Body_GetLinearVelocity(left_body()).y;
        left.update();
        EXPECT_NEAR(b2Body_GetLinearVelocity(left_body()).y - before, speeds[i], 1e-4f);
        EXPECT_EQ(left.has_jump(), i == 0);  // the first update started on the ground
        world.step();
    }
}

TEST_F(PlayerFixture, AJumpLeftOverIsUsedLaterInTheAir) {
    script_left();
    settle_left(-8.0f);
    next.jump = true;
    left.update();
    world.step();
    next.jump = false;
    for (int i = 0; i < 10; ++i) {
        left.update();
        world.step();
    }
    ASSERT_TRUE(left.has_jump());
    ASSERT_GT(b2Body_GetPosition(left_body()).y, 0.3f);
    const float before = b2Body_GetLinearVelocity(left_body()).y;
    next.jump = true;
    left.update();
    EXPECT_NEAR(b2Body_GetLinearVelocity(left_body()).y - before, 5.0f, 1e-4f);
    EXPECT_FALSE(left.has_jump());
}

TEST_F(PlayerFixture, FallingFromTheStartIgnoresJumps) {
    // The default controller asks to jump on every frame.
    int grounded_frame = -1;
    for (int frame_index = 0; frame_index < 30 && grounded_frame < 0; ++frame_index) {
        const float y = b2Body_GetPosition(left_body()).y;
        const float vy = b2Body_GetLinearVelocity(left_body()).y;
        left.update();
        if (y < 0.01f) {
            grounded_frame = frame_index;
        } else {
            EXPECT_FLOAT_EQ(b2Body_GetLinearVelocity(left_body()).y, vy) << "frame " << frame_index;
        }
        world.step();
    }
    EXPECT_GT(grounded_frame, 0);
}

TEST_F(PlayerFixture, DefaultControllerRunsToTenAndJumps) {
    int jumps = 0;
    for (int i = 0; i < 240; ++i) {
        const float vy = b2Body_GetLinearVelocity(left_body()).y;
        frame();
        if (b2Body_GetLinearVelocity(left_body()).y > vy + 4.0f) ++jumps;
    }
    // They jump as they run, so stop them and let them land to read their x.
    left.set_controller_function([](const Info&) { return Action{false, 10.0f}; });
    right.set_controller_function([](const Info&) { return Action{false, 10.0f}; });
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_NEAR(b2Body_GetPosition(left_body()).x, -10.0f, 0.01f);
    EXPECT_NEAR(b2Body_GetPosition(right.get_body_id()).x, 10.0f, 0.01f);
    EXPECT_GT(jumps, 2);
}

TEST_F(PlayerFixture, CentreWallKeepsEachOnItsOwnHalf) {
    left.set_controller_function([](const Info&) { return Action{false, -5.0f}; });  // world x 5
    right.set_controller_function([](const Info&) { return Action{false, -5.0f}; });
    for (int i = 0; i < 180; ++i) frame();
    EXPECT_LT(b2Body_GetPosition(left_body()).x, -1.49f);
    EXPECT_GT(b2Body_GetPosition(left_body()).x, -1.6f);
    EXPECT_GT(b2Body_GetPosition(right.get_body_id()).x, 1.49f);
}

TEST_F(PlayerFixture, EmptyControllerIsRefusedAndTheOldOneKept) {
    EXPECT_THROW(left.set_controller_function(Controller{}), std::invalid_argument);
    EXPECT_NO_THROW(left.update());
    EXPECT_NO_THROW(frame());
}

}  // namespace
