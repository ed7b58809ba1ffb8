// The game library's tools for matches: controllers from shared libraries, headless matches on
// several threads, and the tournament's ranking.
#include "sandlark/workbench/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sandlark/game/controllers.h"
#include "sandlark/game/match.h"
#include "sandlark/text.h"
#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/ranking.h"

namespace {

// Built next to the tests from tests/controllers/test_controller.c.
std::string library(const char* name) {
    return std::string(TEST_CONTROLLERS_DIR) + "/lib" + name + ".so";
}

// A library answers from a process of its own, seeing the match mirrored for its side.
TEST(ControllerLibraries, AnswerFromTheirOwnProcessInTheMirroredFrame) {
    const NamedController follower = load_controller(library("follower"));
    EXPECT_EQ(follower.name, "follower");
    Match match(Pictures::None);
    b2Body_SetTransform(match.court.get_ball_id(), {-6.0f, 8.0f}, b2Rot_identity);
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left);
        const SideController side = follower.make({match, left, 1});
        ASSERT_NE(side.process, nullptr);
        const Action far = side.function(Info{});
        EXPECT_FALSE(far.jump);
        EXPECT_FLOAT_EQ(far.target_x, (left ? 6.0f : -6.0f) + 0.3f);
    }
    const NamedController built_in = load_controller("simple_prediction");
    EXPECT_EQ(built_in.name, "simple_prediction");
    EXPECT_EQ(built_in.make({match, true, 1}).process, nullptr);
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
            text += sandlark::format(
                "%u: %d:%d landings %d:%d touches %d:%d rally %d bunting %d post %d\n", r.job.seed,
                s.left_points, s.right_points, s.left_landing_points, s.right_landing_points,
                s.left_touches_made, s.right_touches_made, s.longest_rally, s.bunting_hits,
                s.post_hits);
        }
        return text;
    };
    const std::string one = report(1);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 5);
    EXPECT_EQ(report(2), one);
    EXPECT_EQ(report(3), one);
    EXPECT_EQ(report(1), one);
}

// A stop request (Ctrl-C, through the Python module) ends the match under way at its next frame
// and starts no other; the matches ended before it are whole.
TEST(HeadlessMatches, AStopEndsTheMatchUnderWayAndStartsNoOther) {
    const NamedController left = load_controller("dummy_shooter");
    const NamedController right = load_controller("simple_prediction");
    std::vector<MatchJob> jobs;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) jobs.push_back({&left, &right, seed, 0.5});
    std::atomic<bool> stop = false;
    // One thread: the progress comes after each match, so the second is the one stopped at
    // its first frame.
    const auto results = play_all(
        jobs, 1,
        [&](std::size_t done) {
            if (done == 1) stop = true;
        },
        &stop);
    EXPECT_TRUE(results[0].finished);
    EXPECT_EQ(results[0].stats.left_points + results[0].stats.right_points,
              play_headless(jobs[0]).stats.left_points + play_headless(jobs[0]).stats.right_points);
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_FALSE(results[i].finished) << i;
        EXPECT_EQ(results[i].stats.left_points + results[i].stats.right_points, 0) << i;
    }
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
        const b2Vec2 velocity = b2Body_GetLinearVelocity(match.right.get_body_id());
        ASSERT_TRUE(std::isfinite(b2Body_GetPosition(match.right.get_body_id()).x));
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

// Made-up rows for a round robin of entrants named "a", "b", ...: {"ab": {points}} for a on the
// left against b.
std::vector<sandlark::MatchRow> made_up(std::size_t entrants,
                                        const std::map<std::string, std::pair<int, int>>& scores) {
    const std::vector<std::uint32_t> seeds = {1};
    std::vector<sandlark::MatchRow> rows;
    for (const sandlark::Pairing& p : sandlark::round_robin(entrants, seeds)) {
        const std::string key = {static_cast<char>('a' + p.left), static_cast<char>('a' + p.right)};
        const auto [left_points, right_points] = scores.at(key);
        rows.push_back({p.left, p.right, left_points, right_points});
    }
    return rows;
}

TEST(Tournament, RanksByHeadToHeadsThenTheMeanShare) {
    const std::vector<std::uint32_t> seeds = {1, 2};
    EXPECT_EQ(sandlark::round_robin(3, seeds).size(), 12u);  // every ordered pair, on every seed
    // a beats b 6 : 4 from each side and draws with c; c draws with b.
    const auto rows = made_up(3, {{"ab", {6, 4}},
                                  {"ba", {4, 6}},
                                  {"ac", {5, 0}},
                                  {"ca", {5, 0}},
                                  {"bc", {5, 0}},
                                  {"cb", {5, 0}}});
    const std::vector<sandlark::Standing> standings = sandlark::rank(3, rows);
    EXPECT_EQ(standings[0].entrant, 0u);  // a: 1.5 head to heads, shares 0.6 and 0.5
    EXPECT_DOUBLE_EQ(standings[0].head_to_heads_won, 1.5);
    EXPECT_DOUBLE_EQ(standings[0].share, 0.55);
    EXPECT_EQ(standings[0].points_won, 17);
    EXPECT_EQ(standings[0].points_played, 30);
    EXPECT_TRUE(std::isnan(standings[0].low));  // one seed: no spread to measure
    EXPECT_EQ(standings[1].entrant, 2u);        // c: two draws
    EXPECT_EQ(standings[2].entrant, 1u);        // b: a draw and a loss
    EXPECT_DOUBLE_EQ(sandlark::head_to_head(rows, 0, 1), 0.6);
    EXPECT_DOUBLE_EQ(sandlark::head_to_head(rows, 1, 0), 0.4);
    EXPECT_DOUBLE_EQ(sandlark::head_to_head(rows, 2, 0), 0.5);
}

// The seed is the unit of a standing's interval, as of every share's: a wins 3 : 1 on seed 1 and
// 1 : 3 on seed 2 (both sides together). Per seed, points won beyond the share per mean points
// a seed are 1/4 and -1/4: a standard error of 1/4, an interval of 1/2 -+ 1.96 / 4, however
// many points each seed had.
TEST(Tournament, IntervalsTakeTheSeedAsTheUnit) {
    const std::vector<sandlark::MatchRow> rows = {{0, 1, 2, 1, false, false, 1},
                                                  {1, 0, 0, 1, false, false, 1},
                                                  {0, 1, 1, 2, false, false, 2},
                                                  {1, 0, 1, 0, false, false, 2}};
    const std::vector<sandlark::Standing> standings = sandlark::rank(2, rows);
    const double half = 1.959963984540054 / 4;
    for (const sandlark::Standing& s : standings) {
        EXPECT_DOUBLE_EQ(s.share, 0.5);
        EXPECT_DOUBLE_EQ(s.low, 0.5 - half);
        EXPECT_DOUBLE_EQ(s.high, 0.5 + half);
    }
    const sandlark::Interval same = sandlark::share_interval({{3, 1}, {1, 3}});
    EXPECT_DOUBLE_EQ(same.low, 0.5 - half);
    // A mean of shares over the same seeds: their parts averaged seed by seed, so two shares
    // that move against each other leave no spread.
    const std::vector<sandlark::SeedPoints> opposite = {{{3, 1}, {1, 3}}, {{1, 3}, {3, 1}}};
    const sandlark::Interval mean = sandlark::mean_share_interval(opposite);
    EXPECT_DOUBLE_EQ(mean.value, 0.5);
    EXPECT_DOUBLE_EQ(mean.high - mean.low, 0.0);
    EXPECT_THROW(sandlark::share_interval({{0, 0}, {0, 0}}), std::invalid_argument);
}

// Pooled points let a controller that won both its head-to-heads fall behind one it beat,
// which ran up the points against the third.
TEST(Tournament, AControllerThatWinsEveryHeadToHeadRanksFirst) {
    const auto rows = made_up(3, {{"ab", {3, 2}},
                                  {"ba", {2, 3}},
                                  {"ac", {3, 2}},
                                  {"ca", {2, 3}},
                                  {"bc", {90, 1}},
                                  {"cb", {1, 90}}});
    const std::vector<sandlark::Standing> standings = sandlark::rank(3, rows);
    EXPECT_EQ(standings[0].entrant, 0u);
    EXPECT_EQ(standings[1].entrant, 1u);
    EXPECT_GT(standings[1].share, standings[0].share);  // b's mean share is the larger
}

// A forfeited match is lost whole by the side that forfeited, a point at least.
TEST(Tournament, AForfeitedMatchCountsForTheOtherSide) {
    auto rows = made_up(2, {{"ab", {4, 1}}, {"ba", {0, 0}}});
    rows[0].forfeited = rows[0].forfeited_left = true;  // a, leading 4 : 1
    rows[1].forfeited = true;                           // a again, on the right, at once
    EXPECT_DOUBLE_EQ(sandlark::head_to_head(rows, 1, 0), 1.0);
    const std::vector<sandlark::Standing> standings = sandlark::rank(2, rows);
    EXPECT_EQ(standings[0].entrant, 1u);
    EXPECT_EQ(standings[0].points_won, 6);  // 5, and 1 for the match without a point
}

// The rows of played results keep the pairings' entrants and each forfeit's side.
TEST(Tournament, RowsOfResultsFollowThePairings) {
    const std::vector<NamedController> entrants = {{"a", dummy_shooter_controller},
                                                   {"b", simple_prediction_controller}};
    const std::vector<std::uint32_t> seeds = {7};
    const std::vector<sandlark::Pairing> pairings = sandlark::round_robin(2, seeds);
    const std::vector<MatchJob> jobs = sandlark::jobs_for(pairings, entrants, 0.5);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].left, &entrants[1]);
    EXPECT_EQ(jobs[1].seed, 7u);
    std::vector<MatchResult> results = {{jobs[0], {}, {}, {}, {}},
                                        {jobs[1], {}, Forfeit{false, "x", 3}, {}, {}}};
    results[0].stats.left_points = 2;
    const std::vector<sandlark::MatchRow> rows = sandlark::rows_of(pairings, results);
    EXPECT_EQ(rows[0].left_points, 2);
    EXPECT_EQ(rows[1].left, 1u);
    EXPECT_TRUE(rows[1].forfeited && !rows[1].forfeited_left);
}

// Names come from users (a library's path, in Python's tournaments): none is cut short.
TEST(Tournament, TablesKeepLongNamesWhole) {
    const std::string path = "/home/someone/" + std::string(300, 'x') + "/libmine.so";
    const std::vector<std::string> names = {path, "b"};
    const auto rows = made_up(2, {{"ab", {3, 1}}, {"ba", {3, 1}}});
    const std::string table = sandlark::tournament_table(names, rows);
    EXPECT_NE(table.find("   1  " + path + std::string(16, ' ') + "0.5       0.500  "),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("  " + path + "\n"), std::string::npos);
    const std::string json = sandlark::tournament_json(names, rows);
    EXPECT_NE(json.find("\"controller\": \"" + path +
                        "\", \"head_to_heads_won\": 0.5, \"points_won\": 4"),
              std::string::npos)
        << json;
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2);
}

}  // namespace

namespace {

// Libraries that misbehave at their 60th answer (frame 59), in a tournament's worth of matches
// beside good ones: each forfeits its own match with its reason, every other match is played
// through, and nothing the libraries tried reached the files or the report.
TEST(ControllerLibraries, MisbehavingOnesForfeitTheirMatchAndNothingElse) {
    const struct {
        const char* name;
        const char* reason;  // empty: plays the match through
    } cases[] = {
        {"crash", "crashed (SIGSEGV)"},
        {"exit", "exited with status 3"},
        {"endless_loop", "took longer than its time budget of 300 ms to answer"},
        {"slow", "took longer than its time budget of 300 ms to answer"},
        {"file_write", "made a forbidden system call (openat)"},
        {"socket", "made a forbidden system call (socket)"},
        {"fork", "made a forbidden system call (clone)"},
        {"huge_allocation", "crashed (SIGSEGV)"},
        {"prints", ""},
        {"follower", ""},
        {"memory", ""},
    };
    const SandboxSettings settings{std::chrono::milliseconds(300)};
    const NamedController opponent = load_controller("simple_prediction");
    std::vector<NamedController> entrants;
    for (const auto& c : cases) entrants.push_back(load_controller(library(c.name), settings));
    std::vector<MatchJob> jobs;
    for (const NamedController& entrant : entrants) {
        jobs.push_back({&entrant, &opponent, 1, 0.1});  // on the left and on the right
        jobs.push_back({&opponent, &entrant, 2, 0.1});
    }
    const std::vector<MatchResult> results = play_all(jobs, 2);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& c = cases[i / 2];
        const MatchResult& r = results[i];
        const bool library_left = i % 2 == 0;
        SCOPED_TRACE(std::string(c.name) + (library_left ? " on the left" : " on the right"));
        if (*c.reason == '\0') {
            EXPECT_FALSE(r.forfeit.has_value()) << r.forfeit->reason;
            EXPECT_EQ(r.stats.frames, 360u);
            continue;
        }
        ASSERT_TRUE(r.forfeit.has_value());
        EXPECT_EQ(r.forfeit->left, library_left);
        EXPECT_EQ(r.forfeit->reason, c.reason);
        EXPECT_EQ(r.forfeit->frame, 59u);
    }
    // Output is captured, cut short, and kept apart from the figures.
    const MatchResult& printed = results[2 * 8];
    EXPECT_TRUE(printed.left_output.starts_with("answer 1: the ball is at "))
        << printed.left_output;
    EXPECT_EQ(printed.left_output.size(), OUTPUT_SHOWN);
    EXPECT_TRUE(results[2 * 9].left_output.empty());
    // What destroy() writes once the match is over is part of it.
    EXPECT_EQ(results[2 * 10].left_output, "destroyed after 360 frames\n");
    EXPECT_FALSE(std::filesystem::exists("sandlark-controller-was-here"));
}

}  // namespace
