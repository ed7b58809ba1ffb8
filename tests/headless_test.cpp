// The game library's tools for matches: controllers from shared libraries, headless matches on
// several threads, and the tournament's ranking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controller_library.h"
#include "formatting.h"
#include "headless.h"
#include "match.h"
#include "ranking.h"

namespace {

// Built next to the tests from tests/controllers/test_controller.c.
std::string library(const char* name) {
    return std::string(TEST_CONTROLLERS_DIR) + "/lib" + name + ".so";
}

TEST(ControllerLibraries, LoadAndAnswerInTheMirroredFrame) {
    const NamedController follower = load_controller(library("follower"));
    EXPECT_EQ(follower.name, "follower");
    const Action far = follower.function({{5.0f, 0.0f}, {12.0f, 8.0f}, {0.0f, 0.0f}});
    EXPECT_FALSE(far.jump);
    EXPECT_FLOAT_EQ(far.target_x, 12.3f);
    EXPECT_TRUE(follower.function({{5.0f, 0.0f}, {5.5f, 1.0f}, {0.0f, 0.0f}}).jump);

    const NamedController built_in = load_controller("simple_prediction");
    EXPECT_EQ(built_in.name, "simple_prediction");
}

TEST(ControllerLibraries, KeepTheirLibraryLoadedWhileACopyLives) {
    Controller copy;
    {
        const NamedController follower = load_controller(library("follower"));
        copy = follower.function;
    }
    EXPECT_FLOAT_EQ(copy({{5.0f, 0.0f}, {1.0f, 8.0f}, {0.0f, 0.0f}}).target_x, 1.3f);
}

// Bad libraries and names, each refused with its reason; the arena's end-to-end test runs the
// same through the binary for the exit status.
TEST(ControllerLibraries, RefuseWhatCannotBeUsed) {
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {"dummy_shoter", "unknown controller 'dummy_shoter'"},
        {"./no_such_controller.so", "no such file"},
        {std::string(TEST_SOURCE_DIR) + "/controllers/", "not a file"},
        {std::string(TEST_SOURCE_DIR) + "/data/not_a_library.so", "cannot be loaded"},
        {library("no_entry"), "does not export sandlark_get_controller"},
        {library("wrong_abi"), "built for controller ABI 101, this Sandlark takes 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load_controller(c.name);
            ADD_FAILURE() << "accepted";
        } catch (const ControllerError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

TEST(HeadlessMatches, LoadNoPicturesAndSayNothing) {
    testing::internal::CaptureStderr();
    { Match match(Pictures::None); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The same jobs give the same bytes with one thread or several.
TEST(HeadlessMatches, SameResultsWhateverTheThreads) {
    const NamedController left = load_controller("dummy_shooter");
    const NamedController right = load_controller(library("follower"));
    std::vector<MatchJob> jobs;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) jobs.push_back({&left, &right, seed, 1.5});

    auto report = [&](int threads) {
        std::string text;
        std::size_t last_done = 0;
        const auto results = play_all(jobs, threads, [&](std::size_t done) { last_done = done; });
        EXPECT_EQ(last_done, jobs.size());
        for (const MatchResult& r : results) {
            const MatchStats& s = r.stats;
            text += format("%u: %d:%d landings %d:%d touches %d:%d rally %d bunting %d post %d\n",
                           r.job.seed, s.left_points, s.right_points, s.left_landing_points,
                           s.right_landing_points, s.left_touches, s.right_touches,
                           s.longest_rally, s.bunting_hits, s.post_hits);
        }
        return text;
    };
    const std::string one = report(1);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 5);
    EXPECT_EQ(report(2), one);
    EXPECT_EQ(report(3), one);
    EXPECT_EQ(report(1), one);
}

// A NaN target is refused for its frame: the player stands still and the frame is counted.
TEST(HeadlessMatches, NonFiniteAnswersHoldThePlayerAndAreCounted) {
    Match match(Pictures::None);
    match.use_simulated_clock();
    int asked = 0;
    match.right.set_controller_function([&](const Info& info) {
        const bool refuse = info.ball_position.y > 6.0f;
        asked += refuse;
        const float infinite = std::numeric_limits<float>::infinity();
        return Action{refuse, refuse ? (asked % 2 ? NAN : infinite) : 15.0f};
    });
    int held = 0;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        const int before = match.right.invalid_answer_count();
        match.step();
        const b2Vec2 velocity = match.right.get_body_id()->GetLinearVelocity();
        ASSERT_TRUE(std::isfinite(match.right.get_body_id()->GetPosition().x));
        if (match.right.invalid_answer_count() > before) {
            ++held;
            EXPECT_NEAR(velocity.x, 0.0f, 1e-3f) << "frame " << frame;
            EXPECT_LE(velocity.y, 0.1f) << "a refused answer's jump was granted, frame " << frame;
        }
    }
    EXPECT_GT(asked, 0);
    EXPECT_EQ(match.right.invalid_answer_count(), asked);
    EXPECT_EQ(held, asked);
}

// Three entrants with made-up results: the ranking, its intervals and the head-to-head table.
TEST(Tournament, RanksByShareOfPointsWithWilsonIntervals) {
    const std::vector<NamedController> entrants = {{"a", dummy_shooter_controller},
                                                   {"b", dummy_shooter_controller},
                                                   {"c", dummy_shooter_controller}};
    const std::vector<std::uint32_t> seeds = {1};
    const std::vector<MatchJob> jobs = tournament_jobs(entrants, seeds, 1.0);
    ASSERT_EQ(jobs.size(), 6u);  // every ordered pair
    // a beats b 6 : 4 from each side; c wins every point against a and b from the left, none
    // from the right.
    auto score = [](int left, int right) {
        MatchStats stats;
        stats.left_points = left;
        stats.right_points = right;
        return stats;
    };
    std::vector<MatchResult> results;
    for (const MatchJob& job : jobs) {
        const std::string pair = job.left->name + job.right->name;
        const MatchStats stats = pair == "ab"   ? score(6, 4)
                                 : pair == "ba" ? score(4, 6)
                                                : score(5, 0);
        results.push_back({job, stats});
    }
    const std::vector<Standing> standings = rank(entrants, results);
    EXPECT_EQ(standings[0].entrant, 0u);  // a: 12 + 5 + 0 of 20 + 10 = 17/30
    EXPECT_EQ(standings[0].points_won, 17);
    EXPECT_EQ(standings[0].points_played, 30);
    EXPECT_NEAR(standings[0].low, 0.3922, 1e-3);  // Wilson, z = 1.96
    EXPECT_NEAR(standings[0].high, 0.7262, 1e-3);
    EXPECT_EQ(standings[1].entrant, 2u);  // c: 10 of 20
    EXPECT_EQ(standings[2].entrant, 1u);  // b: 8 + 5 of 30
    EXPECT_DOUBLE_EQ(head_to_head(entrants, results, 0, 1), 0.6);
    EXPECT_DOUBLE_EQ(head_to_head(entrants, results, 1, 0), 0.4);
    EXPECT_DOUBLE_EQ(head_to_head(entrants, results, 2, 0), 0.5);
}

// Names come from users (a library's path, in Python's tournaments): none is cut short.
TEST(Tournament, TablesKeepLongNamesWhole) {
    const std::string path = "/home/someone/" + std::string(300, 'x') + "/libmine.so";
    const std::vector<NamedController> entrants = {{path, dummy_shooter_controller},
                                                   {"b", dummy_shooter_controller}};
    const std::vector<std::uint32_t> seeds = {1};
    std::vector<MatchResult> results;
    for (const MatchJob& job : tournament_jobs(entrants, seeds, 1.0)) {
        MatchStats stats;
        stats.left_points = 3;
        stats.right_points = 1;
        results.push_back({job, stats});
    }
    const std::string table = tournament_table(entrants, results);
    EXPECT_NE(table.find("   1  " + path + "       0.500  "), std::string::npos) << table;
    EXPECT_NE(table.find("  " + path + "\n"), std::string::npos);
    const std::string json = tournament_json(entrants, results);
    EXPECT_NE(json.find("\"controller\": \"" + path + "\", \"points_won\": 4"), std::string::npos)
        << json;
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
}

}  // namespace
