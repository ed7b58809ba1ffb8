/*
 * Feeds the court's rules with contact hits and checks the score, the touch counters, the reported
 * events and the serves that follow. Most tests hand the court one frame of made-up hits at a time
 * and read its state back, moving time only by writing the scene's clock. A point schedules a
 * serve, which a later update gives once the clock has passed its time, or which reset_court()
 * gives at once. The last two tests step the physics world instead and let the court collect the
 * hits itself.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sandlark/game/court.h"
#include "sandlark/game/player.h"

namespace {

// A court with two players in a real world, its clock in the test's hand; no window.
struct Scene {
    // The order of these members matters: the court is built in the world, and the players need
    // the court's ball. Destruction runs the other way, so the world goes last.
    physics::World world;
    Court court{world.id()};
    Player left{world.id(), court.get_ball_id(), true};
    Player right{world.id(), court.get_ball_id(), false};
    // With the delay of 1.5, a point at 100 makes the serve due at 101.5. Both are exact in
    // binary, so tests may compare times for equality.
    double now = 100.0;

    // The court has to know the players' shapes before a hit can count as a touch. The clock
    // captures this, so a scene must stay where it was built.
    Scene() {
        court.set_left_shape_id(left.get_shape_id());
        court.set_right_shape_id(right.get_shape_id());
        court.set_clock([this] { return now; });
    }

    b2ShapeId ball() const { return court.get_ball_shape_id(); }
    b2ShapeId ground() const { return court.get_ground_shape_id(); }
    // The court gives out the net's body, not its shape, so the shape is asked of Box2D, one at
    // most. A body without shapes would leave the id null.
    b2ShapeId net() const {
        b2ShapeId shape{};
        b2Body_GetShapes(court.get_net_id(), &shape, 1);
        return shape;
    }

    // The side that scores depends on the x of the contact point; the last number is the approach
    // speed.
    b2ContactHitEvent landing(float x) const { return {ball(), ground(), {x, 0.0f}, {0, 1}, 5.0f}; }
    // Here the player comes first in the pair, in right_touch() the ball does, so the rules meet
    // both orders.
    b2ContactHitEvent left_touch() const { return {left.get_shape_id(), ball(), {}, {}, 3.0f}; }
    b2ContactHitEvent right_touch() const { return {ball(), right.get_shape_id(), {}, {}, 3.0f}; }

    // An empty list still counts as a frame: it clears the last events and gives a serve that is
    // due.
    void frame(const std::vector<b2ContactHitEvent>& hits) { court.update(hits); }

    // Ends the rally with a landing on the left half at the current time.
    void close_rally() { frame({landing(-5.0f)}); }
};

// GoogleTest builds a new fixture for each test, so score, clock and serve direction start afresh.
struct RulesFixture : ::testing::Test, Scene {};

// The touches are those a side has left: 3 after a serve, 0 after its third touch, -1 after a
// fourth.
struct Expected {
    int left_score, right_score, left_touches, right_touches;
    bool rally_live;
};

void expect_state(const Court& court, const Expected& e) {
    EXPECT_EQ(court.get_left_score(), e.left_score);
    EXPECT_EQ(court.get_right_score(), e.right_score);
    EXPECT_EQ(court.get_left_touches(), e.left_touches);
    EXPECT_EQ(court.get_right_touches(), e.right_touches);
    EXPECT_EQ(court.is_rally_live(), e.rally_live);
}

// Shape ids exist only once a scene is built, so the table names its hits and make() turns them
// into events for the scene at hand.
enum class Hit {
    land_left,
    land_zero,
    land_minus_zero,
    land_right,
    land_nan,
    left,
    right,
    player_on_sand,
    ball_on_net
};

b2ContactHitEvent make(const Scene& scene, Hit hit) {
    switch (hit) {
        case Hit::land_left: return scene.landing(-3.0f);
        case Hit::land_zero: return scene.landing(0.0f);
        // Equal to 0.0f in a comparison but with the sign bit set, so rules that looked at the
        // sign would give this point to the wrong side.
        case Hit::land_minus_zero: return scene.landing(-0.0f);
        case Hit::land_right: return scene.landing(4.0f);
        // Every ordered comparison with NaN is false. Rules that took "not left" to mean "right"
        // would award a point here.
        case Hit::land_nan: return scene.landing(std::numeric_limits<float>::quiet_NaN());
        case Hit::left: return scene.left_touch();
        case Hit::right: return scene.right_touch();
        case Hit::player_on_sand:
            return {scene.left.get_shape_id(), scene.ground(), {-8.0f, 0.0f}, {}, 3.0f};
        case Hit::ball_on_net: return {scene.ball(), scene.net(), {0.0f, 4.0f}, {}, 3.0f};
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

// The points the rules reported over the frames, such as "right by landing".
std::string points_reported(const Court& court, std::string so_far) {
    // Adds to the text so far because the court keeps events for one update only. A point given
    // twice would show as "left by landing, left by landing" and fail the case.
    for (const RallyEvent& event : court.get_events()) {
        if (event.kind != RallyEvent::Kind::point) continue;
        if (!so_far.empty()) so_far += ", ";
        so_far += std::string(event.left ? "left" : "right") + " by " + name_of(event.cause);
    }
    return so_far;
}

// Each case starts from a new scene, plays its frames (all at the same time) and checks the
// state and the points the rules reported, with their causes.
TEST(Rules, FramesOfHitEvents) {
    using enum Hit;
    // A touch takes one from its own side and sets the other side back to 3. Touches are judged
    // once the whole frame is counted: after three left touches, a frame of left and right takes
    // the left counter from 0 to -1 and back to 3, so no point falls. A landing in the frame
    // outranks a fourth touch, even where that gives the point to the other side.
    const struct {
        const char* name;
        std::vector<std::vector<Hit>> frames;
        Expected expected;
        const char* points;
    } cases[] = {
        {"landing on the left half: point to the right",
         {{land_left}},
         {0, 1, 3, 3, false},
         "right by landing"},
        {"landing at x = 0: point to the left",
         {{land_zero}},
         {1, 0, 3, 3, false},
         "left by landing"},
        {"landing at x = -0: point to the left",
         {{land_minus_zero}},
         {1, 0, 3, 3, false},
         "left by landing"},
        {"landing on the right half: point to the left",
         {{land_right}},
         {1, 0, 3, 3, false},
         "left by landing"},
        {"two landings in one frame: the first decides",
         {{land_right, land_left}},
         {1, 0, 3, 3, false},
         "left by landing"},
        {"landing at NaN awards nothing", {{land_nan}}, {0, 0, 3, 3, true}, ""},
        {"touches count down and refill the other side",
         {{left}, {left}, {right}},
         {0, 0, 3, 2, true},
         ""},
        {"fourth touch: point to the other side",
         {{left}, {left}, {left}, {left}},
         {0, 1, -1, 3, false},
         "right by fourth_touch"},
        {"fourth touch and landing, touch first: the landing decides",
         {{right}, {right}, {right}, {right, land_left}},
         {0, 1, 3, -1, false},
         "right by landing"},
        {"fourth touch and landing, landing first: the landing decides",
         {{right}, {right}, {right}, {land_left, right}},
         {0, 1, 3, -1, false},
         "right by landing"},
        {"fourth touch then the other side's touch in one frame: nothing",
         {{left}, {left}, {left}, {left, right}},
         {0, 0, 3, 2, true},
         ""},
        {"four touches in one frame: point to the other side",
         {{right, right, right, right}},
         {1, 0, 3, -1, false},
         "left by fourth_touch"},
        {"events without the ball are ignored", {{player_on_sand}}, {0, 0, 3, 3, true}, ""},
        {"the ball on the net post changes nothing", {{ball_on_net}}, {0, 0, 3, 3, true}, ""},
        {"touches still count between rallies; a fourth awards nothing",
         {{land_right}, {left, left, left, left}},
         {1, 0, -1, 3, false},
         "left by landing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::string points;
        for (const std::vector<Hit>& frame : c.frames) {
            std::vector<b2ContactHitEvent> hits;
            for (const Hit hit : frame) hits.push_back(make(scene, hit));
            scene.frame(hits);
            // Collected before the next frame, whose update clears the events.
            points = points_reported(scene.court, points);
        }
        expect_state(scene.court, c.expected);
        EXPECT_EQ(points, c.points);
        // DBL_MAX stands for no serve pending. The clock never moves in these cases, so a closed
        // rally always gives 101.5.
        EXPECT_EQ(scene.court.get_reset_time(), c.expected.rally_live ? DBL_MAX : scene.now + 1.5);
    }
}

// The rules report every touch and landing with its speed, in the order of the frame's events,
// and forget them at the next update.
TEST_F(RulesFixture, EventsOfAFrameInOrder) {
    b2ContactHitEvent touch = right_touch();
    touch.approachSpeed = 7.5f;
    b2ContactHitEvent sand = landing(-2.0f);
    sand.approachSpeed = 4.0f;
    frame({touch, sand});
    const auto events = court.get_events();
    // Two hits make three events, as the landing also brings a point. The size is asserted because
    // the lines below index up to 2.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, RallyEvent::Kind::touch);
    EXPECT_FALSE(events[0].left);
    EXPECT_EQ(events[0].speed, 7.5f);
    EXPECT_EQ(events[1].kind, RallyEvent::Kind::landing);
    EXPECT_EQ(events[1].x, -2.0f);
    EXPECT_EQ(events[1].speed, 4.0f);
    EXPECT_EQ(events[2].kind, RallyEvent::Kind::point);
    EXPECT_FALSE(events[2].left);
    EXPECT_EQ(events[2].cause, PointCause::landing);
    frame({});
    EXPECT_TRUE(court.get_events().empty());
}

TEST_F(RulesFixture, LandingBetweenRalliesLeavesScoreAndServeTimeAlone) {
    close_rally();
    now += 1.0;
    // In a live rally this would be a point to the left. At 101 the serve is still pending, so the
    // score stays 0 : 1 and the serve stays due at 101.5, not 102.5.
    frame({landing(6.0f)});
    expect_state(court, {0, 1, 3, 3, false});
    EXPECT_EQ(court.get_reset_time(), 101.5);
}

TEST_F(RulesFixture, ServeComesOnlyAfterTheDelayHasPassed) {
    close_rally();
    now = 101.5;  // exactly due: not yet
    frame({});
    EXPECT_FALSE(court.is_rally_live());
    // The next double above 101.5, so the serve must come at the very first moment after the due
    // time.
    now = std::nextafter(101.5, 200.0);
    frame({});
    EXPECT_TRUE(court.is_rally_live());
    EXPECT_EQ(court.get_reset_time(), DBL_MAX);
}

TEST_F(RulesFixture, ServeDirectionsAlternateStartingLeft) {
    for (int serve = 0; serve < 4; ++serve) {
        SCOPED_TRACE(serve);
        const bool to_left = serve % 2 == 0;
        // Read before the serve, as it tells where the next one goes; reset_court() then turns it
        // round.
        EXPECT_EQ(court.is_serve_to_left(), to_left);
        court.reset_court();
        const b2BodyId ball = court.get_ball_id();
        EXPECT_EQ(b2Body_GetLinearVelocity(ball), (b2Vec2{to_left ? -4.0f : 4.0f, 0.0f}));
        EXPECT_GE(b2Body_GetPosition(ball).x, -1.0f);
        EXPECT_LT(b2Body_GetPosition(ball).x, 1.0f);
        EXPECT_GE(b2Body_GetPosition(ball).y, 9.0f);
        EXPECT_LT(b2Body_GetPosition(ball).y, 15.0f);
        EXPECT_EQ(b2Rot_GetAngle(b2Body_GetRotation(ball)), 0.0f);
        EXPECT_EQ(b2Body_GetAngularVelocity(ball), 0.0f);
        // Box2D does not move a sleeping body, so a ball that had come to rest would hang in the
        // air after the serve.
        EXPECT_TRUE(b2Body_IsAwake(ball));
    }
}

TEST_F(RulesFixture, ServePositionComesFromTwoDrawsOfTheEngine) {
    court.seed_serves(12345);
    std::mt19937 engine(12345);
    for (int serve = 0; serve < 50; ++serve) {
        SCOPED_TRACE(serve);
        // Scales a 32-bit draw by 2^32. A draw of 2^30 gives 0.25, which as u1 means x = -0.5 and
        // as u2 means y = 12 - 1.5 = 10.5.
        const float u1 = static_cast<float>(engine()) / 4294967296.0f;
        const float u2 = static_cast<float>(engine()) / 4294967296.0f;
        // The court's engine and this one must stay in step: one draw more or less in a serve
        // would shift all the serves after it.
        court.reset_court();
        const b2Vec2 p = b2Body_GetPosition(court.get_ball_id());
        EXPECT_EQ(p.x, -1.0f + u1 * 2.0f);
        // Compared exactly, so the order of the float operations matters: the offset is worked out
        // first and 12 added last.
        EXPECT_EQ(p.y, 12.0f + (-3.0f + u2 * 6.0f));
    }
    // The same as the standard library's distribution of floats on that engine.
    std::mt19937 again(12345);
    court.seed_serves(12345);
    std::uniform_real_distribution<float> x(-1.0f, 1.0f);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
    // Drawn in separate statements so that x surely takes the engine's first number and the height
    // its second.
    const float expected_x = x(again);
    const float expected_y = 12.0f + offset(again);
    court.reset_court();
    EXPECT_EQ(b2Body_GetPosition(court.get_ball_id()).x, expected_x);
    EXPECT_EQ(b2Body_GetPosition(court.get_ball_id()).y, expected_y);
}

TEST_F(RulesFixture, ServeRefillsTouchesAndOpensTheRally) {
    frame({left_touch(), left_touch()});
    close_rally();
    court.reset_court();
    expect_state(court, {0, 1, 3, 3, true});
    EXPECT_EQ(court.get_reset_time(), DBL_MAX);
}

TEST_F(RulesFixture, ServeBetweenRalliesCancelsThePendingOne) {
    close_rally();
    court.reset_court();  // R
    EXPECT_TRUE(court.is_rally_live());
    EXPECT_FALSE(court.is_serve_to_left());
    const b2Vec2 served_at = b2Body_GetPosition(court.get_ball_id());
    // 102 is past the old due time of 101.5. Had the manual serve left it standing, this frame
    // would serve again, move the ball and turn the direction round.
    now += 2.0;
    frame({});
    EXPECT_EQ(b2Body_GetPosition(court.get_ball_id()), served_at);  // no second serve
    EXPECT_FALSE(court.is_serve_to_left());
}

TEST_F(RulesFixture, ServeDuringARallyKeepsTheScore) {
    frame({landing(2.0f)});
    court.reset_court();
    frame({right_touch()});
    // This serve falls in the middle of a rally: the right side's counter goes from 2 back to 3,
    // while the 1 : 0 from the landing stays.
    court.reset_court();
    expect_state(court, {1, 0, 3, 3, true});
    EXPECT_TRUE(court.is_serve_to_left());  // third serve goes left again
}

// Real physics: the world's own hit events drive the rules.
TEST(Rules, BallDroppedOnTheSandScoresForTheOtherSide) {
    const struct {
        const char* name;
        float x;
        int left_score, right_score;
    } cases[] = {{"dropped on the left half", -6.0f, 0, 1},
                 {"dropped on the right half", 6.0f, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        b2Body_SetTransform(scene.court.get_ball_id(), {c.x, 5.0f}, b2Rot_identity);
        b2Body_SetLinearVelocity(scene.court.get_ball_id(), {0.0f, 0.0f});
        // Long enough for the ball to fall and bounce. The scene's clock stays at 100, so the
        // serve due at 101.5 never comes, and later bounces find the rally closed and add no
        // points.
        for (int i = 0; i < 120; ++i) {
            // The step comes before the update because Box2D's contact events last only until the
            // next step.
            scene.world.step();
            scene.court.update();
        }
        EXPECT_EQ(scene.court.get_left_score(), c.left_score);
        EXPECT_EQ(scene.court.get_right_score(), c.right_score);
    }
}

TEST_F(RulesFixture, BallRollingOntoTheSandGivesNoPoint) {
    // The players stand still far away.
    b2Body_SetTransform(left.get_body_id(), {-15.0f, 0.0f}, b2Rot_identity);
    // Starts just above the sand and sinks slowly. Box2D reports a hit only above a certain
    // approach speed, so this gentle contact is expected to bring no landing, and the rally must
    // still be live after all the steps.
    b2Body_SetTransform(court.get_ball_id(), {-6.0f, 0.52f}, b2Rot_identity);
    b2Body_SetLinearVelocity(court.get_ball_id(), {2.0f, -0.5f});
    for (int i = 0; i < 240; ++i) {
        world.step();
        court.update();
    }
    expect_state(court, {0, 0, 3, 3, true});
}

}  // namespace
