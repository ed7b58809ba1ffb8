#include "sandlark/game/court.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A court in its own world, without a window: the pictures stay empty, the physics is real.
struct CourtFixture : ::testing::Test {
    physics::World world;
    Court court{world.id()};

    void run(int frames) {
        for (int i = 0; i < frames; ++i) world.step();
    }

    // Parks the ball at rest on the sand, far from the net and the bunting.
    void park_ball() {
        b2Body_SetTransform(court.get_ball_id(), {-15.0f, 0.5f}, b2Rot_identity);
        b2Body_SetLinearVelocity(court.get_ball_id(), {0.0f, 0.0f});
    }

    b2BodyId add_box(b2Vec2 position, std::uint64_t category) {
        b2BodyDef def = b2DefaultBodyDef();
        def.type = b2_dynamicBody;
        def.position = position;
        def.gravityScale = 0.0f;
        const b2BodyId body = b2CreateBody(world.id(), &def);
        b2ShapeDef shape = b2DefaultShapeDef();
        shape.filter.categoryBits = category;
        const b2Polygon box = b2MakeBox(0.25f, 0.25f);
        b2CreatePolygonShape(body, &shape, &box);
        return body;
    }
};

bool same(b2BodyId a, b2BodyId b) {
    return B2_ID_EQUALS(a, b);
}

bool is_null(b2ShapeId shape) {
    return B2_IS_NULL(shape);
}

std::vector<b2ShapeId> shapes_of(b2BodyId body) {
    std::vector<b2ShapeId> shapes(static_cast<std::size_t>(b2Body_GetShapeCount(body)));
    b2Body_GetShapes(body, shapes.data(), static_cast<int>(shapes.size()));
    return shapes;
}

std::vector<b2JointId> joints_of(b2BodyId body) {
    std::vector<b2JointId> joints(static_cast<std::size_t>(b2Body_GetJointCount(body)));
    b2Body_GetJoints(body, joints.data(), static_cast<int>(joints.size()));
    return joints;
}

float angle_of(b2BodyId body) {
    return b2Rot_GetAngle(b2Body_GetRotation(body));
}

TEST_F(CourtFixture, StartsAMatch) {
    EXPECT_EQ(court.get_left_score(), 0);
    EXPECT_EQ(court.get_right_score(), 0);
    EXPECT_EQ(court.get_left_touches(), 3);
    EXPECT_EQ(court.get_right_touches(), 3);
    EXPECT_EQ(court.get_reset_time(), DBL_MAX);
    EXPECT_TRUE(court.is_rally_live());
    EXPECT_TRUE(court.is_serve_to_left());
    EXPECT_TRUE(is_null(court.get_left_shape_id()));
    EXPECT_TRUE(is_null(court.get_right_shape_id()));

    const b2BodyId ball = court.get_ball_id();
    EXPECT_EQ(b2Body_GetPosition(ball), (b2Vec2{-5.0f, 6.5f}));
    EXPECT_EQ(b2Body_GetLinearVelocity(ball), (b2Vec2{5.0f, 20.0f}));
    EXPECT_EQ(b2Body_GetAngularVelocity(ball), 0.0f);
    ASSERT_EQ(shapes_of(ball).size(), 1u);
    EXPECT_TRUE(Court::compare_shape_ids(court.get_ball_shape_id(), shapes_of(ball)[0]));
    EXPECT_EQ(b2Shape_GetCircle(court.get_ball_shape_id()).radius, 0.5f);
    EXPECT_FLOAT_EQ(b2Shape_GetRestitution(court.get_ball_shape_id()), 0.6f);
    EXPECT_FLOAT_EQ(b2Shape_GetFriction(court.get_ball_shape_id()), 0.3f);
}

// The ids the rules compare: equal in every field, the null id matching only itself.
TEST(ShapeIds, CompareByEveryField) {
    const b2ShapeId a{7, 1, 3};
    EXPECT_TRUE(Court::compare_shape_ids(a, a));
    EXPECT_FALSE(Court::compare_shape_ids(a, {8, 1, 3}));
    EXPECT_FALSE(Court::compare_shape_ids(a, {7, 2, 3}));
    EXPECT_FALSE(Court::compare_shape_ids(a, {7, 1, 4}));
    EXPECT_FALSE(Court::compare_shape_ids(a, b2_nullShapeId));
}

TEST_F(CourtFixture, WorldHoldsTheArena) {
    const b2Counters counters = b2World_GetCounters(world.id());
    EXPECT_EQ(counters.bodyCount, 46);   // ground, ball, three walls, net post, 40 links
    EXPECT_EQ(counters.jointCount, 42);  // the net's hinge and 41 bunting hinges

    // Every court shape is category 1, no sensor; only the ball's and the ground's raise hits.
    std::vector<b2BodyId> bodies = {court.get_ground_id(), court.get_ball_id(), court.get_net_id()};
    bodies.insert(bodies.end(), court.get_flag_ids().begin(), court.get_flag_ids().end());
    int hit_shapes = 0;
    for (const b2BodyId body : bodies) {
        for (const b2ShapeId shape : shapes_of(body)) {
            EXPECT_EQ(b2Shape_GetFilter(shape).categoryBits, 1u);
            EXPECT_EQ(b2Shape_GetFilter(shape).maskBits, B2_DEFAULT_MASK_BITS);
            EXPECT_FALSE(b2Shape_IsSensor(shape));
            if (b2Shape_AreHitEventsEnabled(shape)) {
                ++hit_shapes;
                EXPECT_TRUE(Court::compare_shape_ids(shape, court.get_ball_shape_id()) ||
                            Court::compare_shape_ids(shape, court.get_ground_shape_id()));
            }
        }
    }
    EXPECT_EQ(hit_shapes, 2);

    const b2BodyId net = court.get_net_id();
    EXPECT_EQ(b2Body_GetGravityScale(net), 0.0f);
    EXPECT_EQ(b2Body_GetPosition(net), (b2Vec2{0.0f, 3.0f}));
    EXPECT_FLOAT_EQ(b2Body_GetMass(net), 0.2f * 6.0f);
    EXPECT_FLOAT_EQ(b2Body_GetMass(court.get_ball_id()), B2_PI * 0.25f);
    // The net's hinge: on the sand at the post's foot, sprung at 1 Hz, no motor.
    const std::vector<b2JointId> hinges = joints_of(net);
    ASSERT_EQ(hinges.size(), 1u);
    const b2JointId hinge = hinges[0];
    EXPECT_EQ(b2Joint_GetType(hinge), b2_revoluteJoint);
    EXPECT_TRUE(same(b2Joint_GetBodyA(hinge), court.get_ground_id()));
    EXPECT_EQ(b2Joint_GetLocalAnchorA(hinge), (b2Vec2{0.0f, 5.0f}));
    EXPECT_EQ(b2Joint_GetLocalAnchorB(hinge), (b2Vec2{0.0f, -3.0f}));
    EXPECT_TRUE(b2RevoluteJoint_IsSpringEnabled(hinge));
    EXPECT_EQ(b2RevoluteJoint_GetSpringHertz(hinge), 1.0f);
    EXPECT_EQ(b2RevoluteJoint_GetSpringDampingRatio(hinge), 0.5f);
    EXPECT_FALSE(b2RevoluteJoint_IsMotorEnabled(hinge));
    EXPECT_FALSE(b2Joint_GetCollideConnected(hinge));
}

TEST_F(CourtFixture, BuntingHangsStraightBetweenTheSideWalls) {
    const auto& links = court.get_flag_ids();
    std::vector<b2JointId> joints;
    for (int k = 0; k < FLAG_COUNT; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b2Body_GetPosition(links[k]), (b2Vec2{static_cast<float>(k) - 19.5f, 25.0f}));
        EXPECT_EQ(angle_of(links[k]), 0.0f);
        EXPECT_FLOAT_EQ(b2Body_GetMass(links[k]), 0.5f * 1.0f * 0.25f);
        EXPECT_FLOAT_EQ(b2Body_GetLinearDamping(links[k]), 0.1f);
        for (const b2JointId j : joints_of(links[k])) {
            if (std::none_of(joints.begin(), joints.end(),
                             [&](b2JointId seen) { return B2_ID_EQUALS(seen, j); }))
                joints.push_back(j);
        }
    }
    // The joints sit on the links' ends, the outer two on the walls' inner faces; each is
    // sprung back to the straight line and braked.
    ASSERT_EQ(joints.size(), 41u);
    std::vector<float> anchors;
    for (const b2JointId j : joints) {
        EXPECT_TRUE(b2RevoluteJoint_IsMotorEnabled(j));
        EXPECT_EQ(b2RevoluteJoint_GetMotorSpeed(j), 0.0f);
        EXPECT_EQ(b2RevoluteJoint_GetMaxMotorTorque(j), 200.0f);
        EXPECT_TRUE(b2RevoluteJoint_IsSpringEnabled(j));
        EXPECT_EQ(b2RevoluteJoint_GetSpringHertz(j), 2.0f);
        EXPECT_EQ(b2RevoluteJoint_GetSpringDampingRatio(j), 0.7f);
        EXPECT_FALSE(b2RevoluteJoint_IsLimitEnabled(j));
        EXPECT_FALSE(b2Joint_GetCollideConnected(j));
        const b2Vec2 a = b2Body_GetWorldPoint(b2Joint_GetBodyA(j), b2Joint_GetLocalAnchorA(j));
        const b2Vec2 b = b2Body_GetWorldPoint(b2Joint_GetBodyB(j), b2Joint_GetLocalAnchorB(j));
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, 25.0f, 1e-5f);
        anchors.push_back(a.x);
    }
    std::sort(anchors.begin(), anchors.end());
    for (int j = 0; j <= FLAG_COUNT; ++j)
        EXPECT_NEAR(anchors[j], static_cast<float>(j) - 20.0f, 1e-5f);
}

TEST_F(CourtFixture, BuntingSagsToItsMeasuredShape) {
    park_ball();
    run(600);
    const auto& links = court.get_flag_ids();
    // Where the links settle under gravity, hanging from their sprung and braked hinges
    // (measured on Box2D 3.1.1: the middle sags 2.5 m).
    const struct {
        int link;
        float y;
    } expected[] = {{0, 24.96f},  {10, 23.33f}, {19, 22.48f},
                    {20, 22.48f}, {29, 23.33f}, {39, 24.96f}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.link);
        EXPECT_NEAR(b2Body_GetPosition(links[e.link]).y, e.y, 0.05f);
    }
}

TEST_F(CourtFixture, NetPostSpringsBackUpright) {
    park_ball();
    const b2BodyId net = court.get_net_id();
    b2Body_SetAngularVelocity(net, 2.0f);
    float peak = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        world.step();
        peak = std::max(peak, angle_of(net));
    }
    EXPECT_NEAR(peak, 0.112f, 0.01f);  // a 1 Hz spring with damping ratio 0.5
    run(600);
    // Box2D puts the post to sleep once it barely moves: it rests within a few thousandths of a
    // radian of upright, its foot held on the hinge.
    EXPECT_NEAR(angle_of(net), 0.0f, 5e-3f);
    EXPECT_NEAR(b2Body_GetPosition(net).x, 0.0f, 3.0f * 5e-3f);
    EXPECT_NEAR(b2Body_GetPosition(net).y, 3.0f, 1e-3f);
}

TEST_F(CourtFixture, CentreWallStopsOnlyCategoryTwo) {
    park_ball();
    const b2BodyId ball = court.get_ball_id();
    b2Body_SetTransform(ball, {-3.0f, 12.0f}, b2Rot_identity);
    b2Body_SetLinearVelocity(ball, {10.0f, 0.0f});
    const b2BodyId player_like = add_box({-3.0f, 12.0f}, 0x0002);
    b2Body_SetLinearVelocity(player_like, {10.0f, 0.0f});
    const b2BodyId court_like = add_box({-3.0f, 14.0f}, 0x0001);
    b2Body_SetLinearVelocity(court_like, {10.0f, 0.0f});
    run(40);
    EXPECT_GT(b2Body_GetPosition(ball).x, 2.0f);
    EXPECT_GT(b2Body_GetPosition(court_like).x, 2.0f);
    EXPECT_LT(b2Body_GetPosition(player_like).x, -0.74f);  // against the wall's face at -0.5
}

// Links 19 and 20 overlap the centre wall from the start; they must hang as if it were not there.
TEST_F(CourtFixture, BuntingPassesThroughTheCentreWall) {
    park_ball();
    run(300);
    const auto& links = court.get_flag_ids();
    EXPECT_NEAR(b2Body_GetPosition(links[19]).x, -b2Body_GetPosition(links[20]).x, 0.05f);
    EXPECT_NEAR(b2Body_GetPosition(links[19]).y, b2Body_GetPosition(links[20]).y, 0.05f);
}

bool touches_bunting(b2BodyId ball, const std::array<b2BodyId, FLAG_COUNT>& links) {
    b2ContactData contacts[16];
    const int count = b2Body_GetContactData(ball, contacts, 16);
    for (int i = 0; i < count; ++i) {
        if (contacts[i].manifold.pointCount == 0) continue;
        for (const b2ShapeId shape : {contacts[i].shapeIdA, contacts[i].shapeIdB}) {
            const b2BodyId body = b2Shape_GetBody(shape);
            if (std::any_of(links.begin(), links.end(), [&](b2BodyId l) { return same(l, body); }))
                return true;
        }
    }
    return false;
}

// Thrown at 20 m/s the ball would climb to 26.9 m, but the bunting sags towards 22 m while it
// rises, so the ball meets it from below and falls back to the sand.
TEST_F(CourtFixture, OpeningThrowStrikesTheBuntingAndLandsWithAHitEvent) {
    bool struck_bunting = false;
    int landing_frame = -1;
    for (int frame = 0; frame < 600 && landing_frame < 0; ++frame) {
        world.step();
        struck_bunting =
            struck_bunting || touches_bunting(court.get_ball_id(), court.get_flag_ids());
        for (const b2ContactHitEvent& hit : world.hit_events()) {
            if (hit_involves(hit, court.get_ball_shape_id()) &&
                hit_involves(hit, court.get_ground_shape_id())) {
                landing_frame = frame;
                EXPECT_NEAR(hit.point.y, 0.0f, 0.02f);
            }
        }
    }
    EXPECT_TRUE(struck_bunting);
    EXPECT_GT(landing_frame, 60);
}

// A throw under the bunting: each bounce restitution 0.6 times as fast as the impact before.
TEST_F(CourtFixture, BouncesLoseWhatTheRestitutionSays) {
    const b2BodyId ball = court.get_ball_id();
    b2Body_SetLinearVelocity(ball, {5.0f, 10.0f});
    std::vector<float> apexes;
    std::vector<float> impact_speeds;
    float previous_vy = b2Body_GetLinearVelocity(ball).y;
    for (int frame = 0; frame < 600 && (apexes.size() < 3 || impact_speeds.size() < 3); ++frame) {
        world.step();
        const float vy = b2Body_GetLinearVelocity(ball).y;
        // The apexes after each bounce, not the throw's own.
        if (previous_vy > 0.0f && vy <= 0.0f && !impact_speeds.empty()) {
            apexes.push_back(b2Body_GetPosition(ball).y);
        }
        previous_vy = vy;
        for (const b2ContactHitEvent& hit : world.hit_events()) {
            if (hit_involves(hit, court.get_ground_shape_id()))
                impact_speeds.push_back(hit.approachSpeed);
        }
    }
    ASSERT_GE(apexes.size(), 3u);
    ASSERT_GE(impact_speeds.size(), 3u);
    // From 6.5 m at 10 m/s up: sqrt(10^2 + 2 g 6) = 14.85 m/s at the first impact.
    EXPECT_NEAR(impact_speeds[0], 14.85f, 0.3f);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(impact_speeds[i + 1] / impact_speeds[i], 0.6f, 0.03f);
        // Each apex is the height the bounce's speed reaches: (0.6 v)^2 / 2g, from the ball's
        // centre half a metre up.
        const float rebound = 0.6f * impact_speeds[i];
        EXPECT_NEAR(apexes[i], 0.5f + rebound * rebound / (2 * 9.81f), 0.1f);
    }
}

}  // namespace
