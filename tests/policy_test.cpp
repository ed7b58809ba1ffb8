// Learned policies: their weights checked, the whole view they read, what they do with every
// weight zero, and the champion among the built-ins.
#include "sandlark/workbench/policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "sandlark/game/controllers.h"
#include "sandlark/game/match.h"
#include "sandlark/workbench/built_ins.h"
#include "sandlark/workbench/headless.h"
#include "sandlark/workbench/observation.h"

namespace {

sandlark_observation view(b2Vec2 player, b2Vec2 ball, b2Vec2 ball_velocity) {
    sandlark_observation o{};
    o.player_position = {player.x, player.y};
    o.ball_position = {ball.x, ball.y};
    o.ball_velocity = {ball_velocity.x, ball_velocity.y};
    o.can_jump = 1;
    o.rally_live = 1;
    return o;
}

TEST(Policy, TakesOnlyTheRightNumberOfFiniteWeights) {
    std::vector<float> weights(POLICY_PARAMETERS, 0.0f);
    EXPECT_NO_THROW(Policy{weights});
    weights.push_back(0.0f);
    EXPECT_THROW(Policy{weights}, std::invalid_argument);
    weights.pop_back();
    weights[7] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Policy{weights}, std::invalid_argument);
}

// Every weight zero: it runs where the prediction runs and jumps when the ball is within 2 m.
TEST(Policy, WithEveryWeightZeroRunsWhereThePredictionRuns) {
    const Policy zero(std::vector<float>(POLICY_PARAMETERS, 0.0f));
    const struct {
        b2Vec2 player, ball, ball_velocity;
        bool jump;
    } cases[] = {
        {{8.0f, 0.0f}, {9.0f, 1.5f}, {0.0f, 0.0f}, true},     // within reach
        {{8.0f, 0.0f}, {12.0f, 6.0f}, {2.0f, 1.0f}, false},   // coming down on the own half
        {{8.0f, 0.0f}, {-6.0f, 7.0f}, {-3.0f, 2.0f}, false},  // over the other half: waits
        {{8.0f, 0.0f}, {18.0f, 9.0f}, {8.0f, 4.0f}, false},   // lands beyond 22: waits at the back
    };
    for (const auto& c : cases) {
        const sandlark_observation o = view(c.player, c.ball, c.ball_velocity);
        const Action predicted = simple_prediction_controller({c.player, c.ball, c.ball_velocity});
        const Action action = zero.act(o);
        EXPECT_EQ(action.jump, c.jump);
        EXPECT_FLOAT_EQ(action.target_x, predicted.target_x);
        EXPECT_NEAR(residual_features(o)[RESIDUAL_TARGET_FEATURE] * RESIDUAL_FEATURE_SCALE,
                    predicted.target_x, 1e-5f);
        for (const int axis : {0, 1}) {
            EXPECT_FLOAT_EQ(residual_features(o)[RESIDUAL_BALL_VELOCITY_FEATURE + axis] *
                                RESIDUAL_FEATURE_SCALE,
                            axis == 0 ? c.ball_velocity.x : c.ball_velocity.y);
        }
    }
}

// The plain and guided forms, of either width: every weight zero, each waits in the middle of
// its half and never jumps; its first output moves where it runs along the whole half, its second
// decides the jump.
TEST(Policy, TheNetworkFormsRunAndJumpAsTheirLastLayerSays) {
    const struct {
        std::size_t inputs;
        PolicyForm form;
    } forms[] = {{OBSERVATION_SIZE, PolicyForm::plain}, {POLICY_FEATURES, PolicyForm::guided}};
    for (const auto& [inputs, form] : forms) {
        for (const std::size_t width : PLAIN_WIDTHS) {
            SCOPED_TRACE(std::string(form_name(form)) + " " + std::to_string(width));
            std::vector<float> weights(plain_parameters(inputs, width), 0.0f);
            const sandlark_observation o = view({8.0f, 0.0f}, {9.0f, 1.5f}, {0.0f, 0.0f});
            const Action still = Policy(weights).act(o);
            EXPECT_FALSE(still.jump);
            EXPECT_FLOAT_EQ(still.target_x, observation_bounds::HALF_COURT / 2.0f);
            weights[weights.size() - 2] = 100.0f;  // the run's bias: to the far wall
            weights[weights.size() - 1] = 0.5f;    // the jump's bias: above zero
            const Policy policy(weights);
            EXPECT_EQ(policy.form(), form);
            EXPECT_EQ(policy.width(), width);
            const Action far = policy.act(o);
            EXPECT_TRUE(far.jump);
            EXPECT_FLOAT_EQ(far.target_x, observation_bounds::HALF_COURT);
        }
    }
    EXPECT_EQ(policy_from_file(TEST_SOURCE_DIR "/../data/apprentice-start.weights")->form(),
              PolicyForm::plain);
}

// The guided form reads the prediction's answer: one unit over the prediction's jump, passed on
// to the jump's output, jumps exactly when the prediction does.
TEST(Policy, TheGuidedFormReadsThePredictionsAnswer) {
    std::vector<float> weights(GUIDED_PARAMETERS, 0.0f);
    constexpr std::size_t JUMP_FEATURE = RESIDUAL_TARGET_FEATURE + 1;
    weights[JUMP_FEATURE] = 2.0f;                                   // first unit reads the jump
    weights[PLAIN_HIDDEN * POLICY_FEATURES + PLAIN_HIDDEN] = 2.0f;  // second unit, the first
    const std::size_t last = weights.size() - PLAIN_OUTPUTS * (PLAIN_HIDDEN + 1);
    weights[last + PLAIN_HIDDEN] = 4.0f;  // the jump's output reads the second unit
    weights[weights.size() - 1] = -1.0f;
    const Policy policy(weights);
    ASSERT_EQ(policy.form(), PolicyForm::guided);
    for (const b2Vec2 ball : {b2Vec2{9.0f, 1.5f}, b2Vec2{12.0f, 6.0f}, b2Vec2{8.5f, 2.5f}}) {
        const sandlark_observation o = view({8.0f, 0.0f}, ball, {0.0f, 0.0f});
        EXPECT_EQ(policy.act(o).jump, simple_prediction_controller(info_of(o)).jump);
    }
}

TEST(Champion, IsABuiltInPlayedWithoutAProcess) {
    const std::vector<std::string> names = built_in_controller_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "champion"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "apprentice"), names.end());
    EXPECT_EQ(find_built_in("champion")->policy()->form(), PolicyForm::residual);
    EXPECT_EQ(find_built_in("apprentice")->policy()->form(), PolicyForm::residual);
    const NamedController champion = load_controller("champion");
    const NamedController prediction = load_controller("simple_prediction");
    EXPECT_EQ(champion.name, "champion");
    const Match match(Pictures::None);
    EXPECT_EQ(champion.make({match, true, 1}).process, nullptr);
    const MatchResult result = play_headless({&champion, &prediction, 5, 2.0});
    EXPECT_FALSE(result.forfeit);
    EXPECT_GT(result.stats.left_touches_made, 0);
    try {
        load_controller("champ");
        FAIL() << "an unknown name is refused";
    } catch (const ControllerError& error) {
        EXPECT_NE(std::string(error.what()).find("champion"), std::string::npos);
    }
}

}  // namespace

namespace {

// A weights file is a controller wherever one is named: data, read and checked in the process.
TEST(WeightsFile, PlaysAsThePolicyItHoldsAndRefusesWhatIsNotWeights) {
    const NamedController from_file = load_controller(TEST_SOURCE_DIR "/../data/champion.weights");
    EXPECT_EQ(from_file.name, "champion");
    const NamedController champion = load_controller("champion");
    const NamedController prediction = load_controller("simple_prediction");
    const Match match(Pictures::None);
    EXPECT_EQ(from_file.make({match, true, 1}).process, nullptr);  // no sandbox
    const MatchResult a = play_headless({&from_file, &prediction, 4, 1.0});
    const MatchResult b = play_headless({&champion, &prediction, 4, 1.0});
    EXPECT_EQ(a.stats.left_points, b.stats.left_points);
    EXPECT_EQ(a.stats.left_touches_made, b.stats.left_touches_made);

    const std::string folder = ::testing::TempDir();
    std::string almost;  // the right count, one of them no number
    for (std::size_t i = 1; i < POLICY_PARAMETERS; ++i) almost += "0.5, ";
    const struct {
        std::string text;
        const char* says;
    } bad[] = {
        {"1, 2, 3\n",
         "a policy has 370 weights (residual), 5570 or 19330 (plain) or 5634 or 19458 (guided), "
         "not 3"},
        {"// only a comment\n", "not 0"},
        {"0.5, x\n", "not a number on line 1: 'x'"},
        {almost + "nan\n", "must be finite"},
        {"\x7f"
         "ELF binary",
         "not a number on line 1"},
        {"// view 99\n" + almost + "0.5\n", "trained on view 99, newer than this Sandlark's (1)"},
    };
    for (const auto& [text, says] : bad) {
        const std::string path = folder + "/bad.weights";
        std::ofstream(path) << text;
        try {
            load_controller(path);
            ADD_FAILURE() << "taken: " << text;
        } catch (const ControllerError& error) {
            EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("weights file '"), std::string::npos);
        }
    }
    EXPECT_THROW(load_controller(folder + "/missing.weights"), ControllerError);
}

// A view that gains an entry leaves weights learned without it playing as they did, at every
// width of the plain form: the first layer's rows get a zero weight in the new entry's place,
// wherever it is.
TEST(WeightsFile, LearnedOnAnOlderViewPlaysAsBeforeWithTheNewEntryWeightedZero) {
    for (const std::size_t width : PLAIN_WIDTHS) {
        std::vector<float> full(plain_parameters(OBSERVATION_SIZE, width));
        for (std::size_t i = 0; i < full.size(); ++i) full[i] = std::sin(static_cast<float>(i));
        for (const std::size_t missing : {std::size_t{0}, std::size_t{7}, OBSERVATION_SIZE - 1}) {
            SCOPED_TRACE(testing::Message() << width << " units, entry " << missing);
            std::array<bool, OBSERVATION_SIZE> known;
            known.fill(true);
            known[missing] = false;
            // The full weights with the entry's column zeroed, and the older view's without it.
            std::vector<float> expected = full, older;
            for (std::size_t i = 0; i < full.size(); ++i) {
                const bool first_layer = i < width * OBSERVATION_SIZE;
                if (first_layer && i % OBSERVATION_SIZE == missing) {
                    expected[i] = 0.0f;
                } else {
                    older.push_back(full[i]);
                }
            }
            ASSERT_EQ(older.size(), plain_parameters(OBSERVATION_SIZE - 1, width));
            EXPECT_EQ(widened_plain_weights(older, known), expected);
        }
        // The view this Sandlark has: weights for it stay as they are.
        EXPECT_EQ(weights_for_this_view(full, VIEW_VERSION), full);
    }
}

}  // namespace
