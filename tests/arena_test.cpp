// The arena's own parts: the command line and the progress bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arena/options.h"
#include "arena/progress_bar.h"

namespace {

// The list starts at the first real argument, without the program's name. Options may stand
// before, between or after the controllers.
TEST(ArenaOptions, ReadEachMode) {
    const ArenaOptions play = parse_arena_options(
        {"dummy_shooter", "./mine.so", "--minutes", "2.5", "--seeds", "3-5,9", "--json"}, 2);
    EXPECT_EQ(play.mode, Mode::Play);
    EXPECT_EQ(play.controllers, (std::vector<std::string>{"dummy_shooter", "./mine.so"}));
    EXPECT_DOUBLE_EQ(play.minutes, 2.5);
    // A range includes both its ends, and single seeds can follow it after a comma.
    EXPECT_EQ(play.seeds, (std::vector<std::uint32_t>{3, 4, 5, 9}));
    // With no --jobs given, the parser's second argument is the number of jobs.
    EXPECT_EQ(play.jobs, 2);
    EXPECT_TRUE(play.json);

    const ArenaOptions tournament = parse_arena_options({"--tournament", "a", "b", "c"}, 8);
    EXPECT_EQ(tournament.controllers.size(), 3u);
    // Without --seeds a tournament gets ten of them.
    EXPECT_EQ(tournament.seeds.size(), 10u);

    const ArenaOptions watch = parse_arena_options({"--watch", "a", "b", "--seed", "7"}, 2);
    EXPECT_EQ(watch.mode, Mode::Watch);
    EXPECT_EQ(watch.seeds, std::vector<std::uint32_t>{7});

    const ArenaOptions record = parse_arena_options({"a", "b", "--record", "film.mp4"}, 2);
    EXPECT_EQ(record.mode, Mode::Record);
    EXPECT_EQ(record.record_path, "film.mp4");
    // A recording lasts one minute unless told otherwise.
    EXPECT_DOUBLE_EQ(record.minutes, 1.0);
}

TEST(ArenaOptions, RefuseBadCommandLines) {
    // Each reason is only a part of the expected message, so the wording around it can change
    // without breaking the test.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"a"}, "give two controllers"},
        {{"a", "b", "c"}, "give two controllers"},
        {{"--tournament", "a"}, "at least two"},
        {{"a", "b", "--minutes", "0"}, "--minutes"},
        {{"a", "b", "--minutes", "nan"}, "--minutes"},
        {{"a", "b", "--minutes", "5x"}, "--minutes"},
        {{"a", "b", "--minutes"}, "needs a value"},
        {{"a", "b", "--seeds", "5-2"}, "runs upwards"},
        {{"a", "b", "--seeds", "-3"}, "--seeds"},
        {{"a", "b", "--seeds", "1,,2"}, "--seeds"},
        {{"a", "b", "--seeds", "4294967296"}, "--seeds"},
        {{"a", "b", "--seeds", "0-100000"}, "more than 100000"},
        {{"a", "b", "--jobs", "0"}, "--jobs"},
        {{"a", "b", "--jobs", "2.5"}, "--jobs"},
        {{"a", "b", "--fast"}, "unknown option '--fast'"},
        {{"a", "b", "--seed", "3"}, "--seed is for"},
        {{"--watch", "a", "b", "--minutes", "3"}, "no --minutes"},
        {{"a", "b", "--record", "/no/such/folder/film.mp4"}, "no folder"},
        {{"a", "b", "--record", "."}, "--record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        try {
            parse_arena_options(c.arguments, 2);
            // Does not stop the loop, so the remaining cases are still tried. An exception of
            // another type is not caught here and fails the whole test.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
}

TEST(ProgressBar, ShowsWhatIsDoneAndTheTimeLeft) {
    // With nothing done there is no pace to judge by, so no time left is shown.
    EXPECT_EQ(ProgressBar::line(0, 40, "matches", 0.0),
              "[..............................] 0/40 matches");
    // 10 of 40 in 20 s: 60 s to go.
    EXPECT_EQ(ProgressBar::line(10, 40, "matches", 20.0),
              "[#######.......................] 10/40 matches  1:00 left");
    // A finished bar drops the time left as well.
    EXPECT_EQ(ProgressBar::line(40, 40, "matches", 80.0),
              "[##############################] 40/40 matches");
}

}  // namespace
