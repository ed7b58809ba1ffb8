/*
 * Steps the court in a real Box2D world and checks its starting state, its bodies and joints, and
 * how bunting, net post, centre wall and ball move. Every test gets a new world and court from
 * CourtFixture, so it may move bodies freely. Tests about other pieces first park the ball, which
 * otherwise starts with its opening throw. Tests that need a peak, a contact or a hit event step
 * frame by frame and look after each step.
 */
#include "sandlark/game/court.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A court in its own world, without a window: the pictures stay empty, the physics is real.
struct CourtFixture : ::testing::Test {
    // Must stay above court: members are built in order and destroyed in reverse, so the world
    // outlives the court that refers to it.
    physics::World world{{0.0f, -9.81f}};
    Court court{world};

    void run(int frames) {
        for (int i = 0; i < frames; ++i) world.step();
    }

    // Parks the ball at rest on the sand, far from the net and the bunting.
    void park_ball() {
        // With a radius of 0.5 the ball just touches the sand at y = 0. SetTransform keeps the
        // velocity, so the throw has to be cancelled separately.
        court.get_ball_id()->SetTransform({-15.0f, 0.5f}, 0.0f);
        court.get_ball_id()->SetLinearVelocity({0.0f, 0.0f});
    }

    // Adds a 0.5 m square that keeps its height, having no gravity. The world owns the body;
    // callers must not delete it.
    b2Body* add_box(b2Vec2 position, std::uint16_t category) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = position;
        def.gravityScale = 0.0f;
        b2Body* body = world.create_body(def);
        world.create_box(body, 0.25f, 0.25f, {.category_bits = category});
        return body;
    }
};

int count_joints(b2World& world, b2JointType type) {
    int count = 0;
    for (const b2Joint* j = world.GetJointList(); j != nullptr; j = j->GetNext()) {
        if (j->GetType() == type) ++count;
    }
    return count;
}

TEST_F(CourtFixture, StartsAMatch) {
    EXPECT_EQ(court.get_left_score(), 0);
    EXPECT_EQ(court.get_right_score(), 0);
    EXPECT_EQ(court.get_left_touches(), 3);
    EXPECT_EQ(court.get_right_touches(), 3);
    // No clock reaches this value, so no reset is due.
    EXPECT_EQ(court.get_reset_time(), DBL_MAX);
    EXPECT_TRUE(court.is_rally_live());
    EXPECT_TRUE(court.is_serve_to_left());
    // The fixture makes no players, so there are no player shapes yet.
    EXPECT_EQ(court.get_left_shape_id(), nullptr);
    EXPECT_EQ(court.get_right_shape_id(), nullptr);

    const b2Body* ball = court.get_ball_id();
    EXPECT_EQ(ball->GetPosition(), b2Vec2(-5.0f, 6.5f));
    EXPECT_EQ(ball->GetLinearVelocity(), b2Vec2(5.0f, 20.0f));
    EXPECT_EQ(ball->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(court.get_ball_shape_id(), ball->GetFixtureList());
    EXPECT_EQ(court.get_ball_shape_id()->GetShape()->m_radius, 0.5f);
}

TEST_F(CourtFixture, WorldHoldsTheArena) {
    b2World& box2d = world.box2d();
    EXPECT_EQ(box2d.GetBodyCount(), 46);  // ground, ball, three walls, net post, 40 links
    // 42 joints: the net's sprung hinge and 41 braked bunting hinges.
    EXPECT_EQ(box2d.GetJointCount(), 42);
    // The net's hinge is a weld joint, a type that can act as a spring. Forty links need 39 hinges
    // between them and one at each side wall.
    EXPECT_EQ(count_joints(box2d, e_weldJoint), 1);
    EXPECT_EQ(count_joints(box2d, e_revoluteJoint), 41);

    int hit_shapes = 0;
    for (b2Body* body = box2d.GetBodyList(); body != nullptr; body = body->GetNext()) {
        for (const b2Fixture* shape = body->GetFixtureList(); shape != nullptr;
             shape = shape->GetNext()) {
            EXPECT_EQ(shape->GetFilterData().categoryBits, 1);
            EXPECT_FALSE(shape->IsSensor());
            if (physics::World::hit_events_enabled(shape)) {
                ++hit_shapes;
                EXPECT_TRUE(shape == court.get_ball_shape_id() ||
                            shape == court.get_ground_shape_id());
            }
        }
    }
    // Each shape is visited once, so a count of 2 proves that both the ball and the ground have
    // hit events; the check inside the loop would also pass with none.
    EXPECT_EQ(hit_shapes, 2);

    const b2Body* net = court.get_net_id();
    EXPECT_EQ(net->GetGravityScale(), 0.0f);
    EXPECT_EQ(net->GetPosition(), b2Vec2(0.0f, 3.0f));
    // 0.2 * 6 = 1.2 for the post. The ball's disc of radius 0.5 has an area of pi * 0.25, so its
    // density is 1.
    EXPECT_FLOAT_EQ(net->GetMass(), 0.2f * 6.0f);
    EXPECT_FLOAT_EQ(court.get_ball_id()->GetMass(), b2_pi * 0.25f);
}

TEST_F(CourtFixture, BuntingHangsStraightBetweenTheSideWalls) {
    const auto& links = court.get_flag_ids();
    for (int k = 0; k < FLAG_COUNT; ++k) {
        SCOPED_TRACE(k);
        // Links are 1 m long, so their centres run from -19.5 to 19.5 in whole steps.
        EXPECT_EQ(links[k]->GetPosition(), b2Vec2(static_cast<float>(k) - 19.5f, 25.0f));
        EXPECT_EQ(links[k]->GetAngle(), 0.0f);
        EXPECT_FLOAT_EQ(links[k]->GetMass(), 0.5f * 1.0f * 0.25f);
        EXPECT_FLOAT_EQ(links[k]->GetLinearDamping(), 0.1f);
    }
    // The joints sit on the links' ends, the outer two on the walls' inner faces.
    std::vector<float> anchors;
    for (b2Joint* j = world.box2d().GetJointList(); j != nullptr; j = j->GetNext()) {
        if (j->GetType() != e_revoluteJoint) continue;
        const auto* hinge = static_cast<const b2RevoluteJoint*>(j);
        // A motor with target speed 0 works as a brake: it resists turning either way with a
        // torque of up to 200.
        EXPECT_TRUE(hinge->IsMotorEnabled());
        EXPECT_EQ(hinge->GetMotorSpeed(), 0.0f);
        EXPECT_EQ(hinge->GetMaxMotorTorque(), 200.0f);
        EXPECT_FALSE(hinge->IsLimitEnabled());
        EXPECT_EQ(j->GetAnchorA(), j->GetAnchorB());
        EXPECT_EQ(j->GetAnchorA().y, 25.0f);
        EXPECT_FALSE(j->GetCollideConnected());
        anchors.push_back(j->GetAnchorA().x);
    }
    // Sorting makes the check independent of the order in which Box2D lists the joints.
    std::sort(anchors.begin(), anchors.end());
    ASSERT_EQ(anchors.size(), 41u);
    // Runs to FLAG_COUNT inclusive, as 40 links in a row have 41 ends, from x = -20 to x = 20. The
    // size check above keeps the index in range.
    for (int j = 0; j <= FLAG_COUNT; ++j)
        EXPECT_FLOAT_EQ(anchors[j], static_cast<float>(j) - 20.0f);
}

TEST_F(CourtFixture, BuntingSagsToItsMeasuredShape) {
    park_ball();
    run(600);
    const auto& links = court.get_flag_ids();
    // Where the links settle under gravity, hanging from their braked hinges.
    const struct {
        int link;
        float y;
    } expected[] = {{0, 24.94f},  {10, 23.68f}, {19, 23.01f},
                    {20, 23.01f}, {29, 23.64f}, {39, 24.94f}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.link);
        // The middle links have dropped 25 - 23.01 = 1.99 m, so this tolerance still tells a
        // sagging chain from a straight one.
        EXPECT_NEAR(links[e.link]->GetPosition().y, e.y, 0.15f);
    }
}

TEST_F(CourtFixture, NetPostSpringsBackUpright) {
    park_ball();
    b2Body* net = court.get_net_id();
    // A positive speed turns the post anticlockwise, so its first swing has a positive angle and
    // the running maximum catches it.
    net->SetAngularVelocity(2.0f);
    float peak = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        world.step();
        peak = std::max(peak, net->GetAngle());
    }
    EXPECT_NEAR(peak, 0.112f, 0.01f);  // a 1 Hz spring with damping ratio 0.5
    // Gives the swing time to die out before the rest pose is checked.
    run(600);
    EXPECT_NEAR(net->GetAngle(), 0.0f, 1e-3f);
    EXPECT_NEAR(net->GetPosition().x, 0.0f, 5e-3f);  // the hinge holds to a few millimetres
    EXPECT_NEAR(net->GetPosition().y, 3.0f, 5e-3f);
}

TEST_F(CourtFixture, CentreWallStopsOnlyCategoryTwo) {
    park_ball();
    b2Body* ball = court.get_ball_id();
    ball->SetTransform({-3.0f, 12.0f}, 0.0f);
    ball->SetLinearVelocity({10.0f, 0.0f});
    // The two boxes differ only in height and category, and start with the same speed, so the
    // category decides which one the wall stops.
    b2Body* player_like = add_box({-3.0f, 12.0f}, 0x0002);
    player_like->SetLinearVelocity({10.0f, 0.0f});
    b2Body* court_like = add_box({-3.0f, 14.0f}, 0x0001);
    court_like->SetLinearVelocity({10.0f, 0.0f});
    run(40);
    EXPECT_GT(ball->GetPosition().x, 2.0f);
    EXPECT_GT(court_like->GetPosition().x, 2.0f);
    // A box with half-width 0.25 resting against the face has its centre at -0.75; the extra 0.01
    // allows for slight overlap.
    EXPECT_LT(player_like->GetPosition().x, -0.74f);  // against the wall's face at -0.5
}

// Links 19 and 20 overlap the centre wall from the start; they must hang as if it were not there.
TEST_F(CourtFixture, BuntingPassesThroughTheCentreWall) {
    park_ball();
    run(300);
    const auto& links = court.get_flag_ids();
    // The two middle links start at x = -0.5 and 0.5 and must still mirror each other about x = 0
    // once the chain has sagged.
    EXPECT_NEAR(links[19]->GetPosition().x, -links[20]->GetPosition().x, 0.05f);
    EXPECT_NEAR(links[19]->GetPosition().y, links[20]->GetPosition().y, 0.05f);
}

// Tells whether the ball touches a link as of the last step. Box2D also lists contacts whose
// bounding boxes merely overlap, hence the IsTouching test.
bool touches_bunting(b2Body* ball, const std::array<b2Body*, FLAG_COUNT>& links) {
    for (b2ContactEdge* edge = ball->GetContactList(); edge != nullptr; edge = edge->next) {
        if (edge->contact->IsTouching() && edge->contact->IsEnabled() &&
            std::find(links.begin(), links.end(), edge->other) != links.end()) {
            return true;
        }
    }
    return false;
}

// Thrown at 20 m/s the ball would climb to 26.9 m, but the bunting sags towards 22 m while it
// rises, so the ball meets it from below and falls back to the sand.
TEST_F(CourtFixture, OpeningThrowStrikesTheBuntingAndLandsWithAHitEvent) {
    bool struck_bunting = false;
    // Stays -1 if the ball never lands, which then fails the final check too.
    int landing_frame = -1;
    for (int frame = 0; frame < 600 && landing_frame < 0; ++frame) {
        world.step();
        // The contact may be gone by the next frame, so it is looked for after every step and
        // remembered.
        struck_bunting =
            struck_bunting || touches_bunting(court.get_ball_id(), court.get_flag_ids());
        for (const physics::HitEvent& hit : world.hit_events()) {
            if (hit.involves(court.get_ball_shape_id()) &&
                hit.involves(court.get_ground_shape_id())) {
                landing_frame = frame;
                EXPECT_NEAR(hit.point.y, 0.0f, 0.02f);
            }
        }
    }
    EXPECT_TRUE(struck_bunting);
    EXPECT_GT(landing_frame, 60);
}

// The same throw under the bunting, measured against the reference solver.
TEST_F(CourtFixture, BouncesMatchTheReferenceSolver) {
    b2Body* ball = court.get_ball_id();
    // From 6.5 m this climbs 100 / 19.62 = 5.1 m, to about 11.6 m, far below the bunting.
    ball->SetLinearVelocity({5.0f, 10.0f});
    std::vector<float> apexes;
    std::vector<float> impact_speeds;
    float previous_vy = ball->GetLinearVelocity().y;
    // Impacts and apexes alternate, starting with an impact, so the loop normally ends at the
    // third apex; 600 frames bound it if the ball stops bouncing.
    for (int frame = 0; frame < 600 && (apexes.size() < 3 || impact_speeds.size() < 3); ++frame) {
        world.step();
        const float vy = ball->GetLinearVelocity().y;
        // The apexes after each bounce, not the throw's own.
        if (previous_vy > 0.0f && vy <= 0.0f && !impact_speeds.empty()) {
            // Vertical speed has just turned from upward to downward, so this height is within one
            // step of the true top.
            apexes.push_back(ball->GetPosition().y);
        }
        previous_vy = vy;
        for (const physics::HitEvent& hit : world.hit_events()) {
            if (hit.involves(court.get_ground_shape_id()))
                impact_speeds.push_back(hit.approach_speed);
        }
    }
    // Stops the test here if bounces are lacking, since the loop below indexes three of each.
    ASSERT_GE(apexes.size(), 3u);
    ASSERT_GE(impact_speeds.size(), 3u);
    // Heights are of the ball's centre, so they include its radius: falling from the first apex to
    // hit at 8.91 m/s takes 8.91^2 / 19.62 + 0.5 = 4.55 m, close to 4.523.
    const float reference_apexes[] = {4.523f, 1.913f, 0.990f};
    // Free fall from the throw gives sqrt(10^2 + 19.62 * 6) = 14.76 for the first impact, close to
    // 14.85.
    const float reference_speeds[] = {14.85f, 8.91f, 5.28f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(apexes[i], reference_apexes[i], 0.05f * reference_apexes[i]);
        EXPECT_NEAR(impact_speeds[i], reference_speeds[i], 0.03f * reference_speeds[i]);
    }
}

}  // namespace
