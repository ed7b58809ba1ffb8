#include "sandlark/game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "sandlark/game/court.h"

namespace {

// One player on a real court, driven by a controller the test sets; no window.
struct PlayerFixture : ::testing::Test {
    physics::World world{{0.0f, -9.81f}};
    Court court{world};
    Player left{world, court.get_ball_id(), true};
    Player right{world, court.get_ball_id(), false};
    Info seen{};
    Action next{false, 0.0f};

    PlayerFixture() {
        // The ball waits high above the far corner, out of everyone's way.
        court.get_ball_id()->SetTransform({-19.0f, 50.0f}, 0.0f);
        court.get_ball_id()->SetGravityScale(0.0f);
        court.get_ball_id()->SetLinearVelocity({0.0f, 0.0f});
    }

    // The left player shows the controller what it sees and does what `next` says.
    void script_left() {
        left.set_controller_function([this](const Info& info) {
            seen = info;
            return next;
        });
    }

    b2Body* left_body() const { return left.get_body_id(); }

    // Stands the left player on the sand and lets it settle.
    void settle_left(float x) {
        next = {false, -x};  // the left player's frame is mirrored
        left_body()->SetTransform({x, 0.0f}, 0.0f);
        for (int i = 0; i < 30; ++i) frame();
    }

    void frame() {
        left.update();
        right.update();
        world.step();
    }
};

TEST_F(PlayerFixture, DomeWeighs30KgAndStandsOneMetreTall) {
    EXPECT_FLOAT_EQ(left_body()->GetMass(), 30.0f);
    EXPECT_TRUE(left_body()->IsFixedRotation());
    EXPECT_EQ(left_body()->GetGravityScale(), 1.5f);
    EXPECT_EQ(left_body()->GetPosition(), b2Vec2(-8.0f, 0.2f));
    EXPECT_EQ(right.get_body_id()->GetPosition(), b2Vec2(8.0f, 0.2f));
    EXPECT_EQ(left.get_shape_id()->GetFilterData().categoryBits, 2);
    EXPECT_EQ(left.get_shape_id()->GetFriction(), 0.0f);
    EXPECT_TRUE(physics::World::hit_events_enabled(left.get_shape_id()));

    b2AABB box;
    left.get_shape_id()->GetShape()->ComputeAABB(&box, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
    // Skin included: flat faces are exact, corners rounded by a few tenths of a millimetre.
    EXPECT_NEAR(box.upperBound.y, 1.0f, 0.004f);
    EXPECT_NEAR(box.lowerBound.y, 0.0f, 1e-5f);
    EXPECT_NEAR(box.lowerBound.x, -1.0f, 0.004f);
    EXPECT_NEAR(box.upperBound.x, 1.0f, 0.004f);

    script_left();
    next = {false, 8.0f};
    for (int i = 0; i < 60; ++i) frame();
    // At rest on the sand, low enough to jump.
    EXPECT_LT(left_body()->GetPosition().y, 0.01f);
    EXPECT_NEAR(left_body()->GetPosition().y, -0.005f, 0.003f);
}

TEST_F(PlayerFixture, LeftPlayerSeesAMirroredScene) {
    script_left();
    left_body()->SetTransform({-8.0f, 0.0f}, 0.0f);
    court.get_ball_id()->SetTransform({-3.0f, 4.0f}, 0.0f);
    court.get_ball_id()->SetLinearVelocity({2.0f, -1.0f});
    next = {false, 6.0f};
    left.update();
    EXPECT_EQ(seen.player_position, b2Vec2(8.0f, 0.0f));
    EXPECT_EQ(seen.ball_position, b2Vec2(3.0f, 4.0f));
    EXPECT_EQ(seen.ball_velocity, b2Vec2(-2.0f, -1.0f));
    // Target 6 in its frame is world x = -6, two metres to its right: full speed that way.
    EXPECT_FLOAT_EQ(left_body()->GetLinearVelocity().x, 10.0f);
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
        left_body()->SetTransform({-8.0f, 3.0f}, 0.0f);
        left_body()->SetLinearVelocity({7.0f, -2.0f});
        left.move_to(-8.0f + c.offset);
        EXPECT_NEAR(left_body()->GetLinearVelocity().x, c.speed, 1e-5f);
        EXPECT_FLOAT_EQ(left_body()->GetLinearVelocity().y, -2.0f);  // left alone
    }
}

TEST_F(PlayerFixture, StandsOnTheGroundOnlyBelowOneCentimetre) {
    script_left();
    left_body()->SetTransform({-8.0f, 0.01f}, 0.0f);
    left.update();
    EXPECT_FALSE(left.has_jump());
    left_body()->SetTransform({-8.0f, 0.0099f}, 0.0f);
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
        const float before = left_body()->GetLinearVelocity().y;
        left.update();
        EXPECT_NEAR(left_body()->GetLinearVelocity().y - before, speeds[i], 1e-4f);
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
    ASSERT_GT(left_body()->GetPosition().y, 0.3f);
    const float before = left_body()->GetLinearVelocity().y;
    next.jump = true;
    left.update();
    EXPECT_NEAR(left_body()->GetLinearVelocity().y - before, 5.0f, 1e-4f);
    EXPECT_FALSE(left.has_jump());
}

TEST_F(PlayerFixture, FallingFromTheStartIgnoresJumps) {
    // The default controller asks to jump on every frame.
    int grounded_frame = -1;
    for (int frame_index = 0; frame_index < 30 && grounded_frame < 0; ++frame_index) {
        const float y = left_body()->GetPosition().y;
        const float vy = left_body()->GetLinearVelocity().y;
        left.update();
        if (y < 0.01f) {
            grounded_frame = frame_index;
        } else {
            EXPECT_FLOAT_EQ(left_body()->GetLinearVelocity().y, vy) << "frame " << frame_index;
        }
        world.step();
    }
    EXPECT_GT(grounded_frame, 0);
}

TEST_F(PlayerFixture, DefaultControllerRunsToTenAndJumps) {
    int jumps = 0;
    for (int i = 0; i < 240; ++i) {
        const float vy = left_body()->GetLinearVelocity().y;
        frame();
        if (left_body()->GetLinearVelocity().y > vy + 4.0f) ++jumps;
    }
    // They jump as they run, so stop them and let them land to read their x.
    left.set_controller_function([](const Info&) { return Action{false, 10.0f}; });
    right.set_controller_function([](const Info&) { return Action{false, 10.0f}; });
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_NEAR(left_body()->GetPosition().x, -10.0f, 0.01f);
    EXPECT_NEAR(right.get_body_id()->GetPosition().x, 10.0f, 0.01f);
    EXPECT_GT(jumps, 2);
}

TEST_F(PlayerFixture, CentreWallKeepsEachOnItsOwnHalf) {
    left.set_controller_function([](const Info&) { return Action{false, -5.0f}; });  // world x 5
    right.set_controller_function([](const Info&) { return Action{false, -5.0f}; });
    for (int i = 0; i < 180; ++i) frame();
    EXPECT_LT(left_body()->GetPosition().x, -1.49f);
    EXPECT_GT(left_body()->GetPosition().x, -1.6f);
    EXPECT_GT(right.get_body_id()->GetPosition().x, 1.49f);
}

TEST_F(PlayerFixture, EmptyControllerIsRefusedAndTheOldOneKept) {
    EXPECT_THROW(left.set_controller_function(Controller{}), std::invalid_argument);
    EXPECT_NO_THROW(left.update());
    EXPECT_NO_THROW(frame());
}

}  // namespace
