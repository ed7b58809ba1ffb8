/*
 * Formats match results as text or JSON, for a single match or summed over a run. A single match
 * is read straight from its result, while both summaries first add everything up in a Totals, so
 * their text and JSON forms rest on the same sums. Rates divide by the minutes actually played,
 * which a forfeit shortens, and are 0 when nothing was played. No state is kept between calls, and
 * what the public functions return ends in a newline.
 */
#include "report.h"

#include <cstdio>
#include <string_view>

namespace {

// Simulated minutes actually played: all of them, unless a side forfeited.
double played_minutes(const MatchResult& r) {
    // The cast makes this a floating-point division, so half a minute of play counts as 0.5, not
    // 0.
    return static_cast<double>(r.stats.frames) / FRAMES_PER_MINUTE;
}

// The sum over all matches of one side's figures.
struct Totals {
    int left_points = 0;
    int right_points = 0;
    int left_landings = 0;
    // Points the left side won because the right touched the ball a fourth time, not touches by
    // the left.
    int left_fourth_touches = 0;
    int right_landings = 0;
    int right_fourth_touches = 0;
    int left_invalid = 0;
    int right_invalid = 0;
    int longest_rally = 0;
    int left_forfeits = 0;
    int right_forfeits = 0;
    // Stays 0 when no match had a rally above 0 touches, and then points to no match.
    std::uint32_t longest_rally_seed = 0;
    double minutes = 0.0;

    // Adds up the matches in one pass; an empty span leaves every figure at 0.
    explicit Totals(std::span<const MatchResult> results) {
        for (const MatchResult& r : results) {
            const MatchStats& s = r.stats;
            left_points += s.left_points;
            right_points += s.right_points;
            left_landings += s.left_landing_points;
            left_fourth_touches += s.left_fourth_touch_points;
            right_landings += s.right_landing_points;
            right_fourth_touches += s.right_fourth_touch_points;
            left_invalid += s.left_invalid_answers;
            right_invalid += s.right_invalid_answers;
            // Strictly greater, so the first of several equal rallies keeps the record: with
            // rallies of 7, 9 and 9 touches under seeds 3, 5 and 8, the seed reported is 5.
            if (s.longest_rally > longest_rally) {
                longest_rally = s.longest_rally;
                longest_rally_seed = r.job.seed;
            }
            minutes += played_minutes(r);
            // The conditional yields the counter itself, not a copy, so the increment reaches the
            // member.
            if (r.forfeit) ++(r.forfeit->left ? left_forfeits : right_forfeits);
        }
    }
    // The rate over the whole run, not the mean of the matches' rates. If one 5-minute match is
    // played out and another is forfeited halfway, 15 points over 7.5 minutes give 2.0.
    double points_per_minute() const {
        return minutes > 0.0 ? (left_points + right_points) / minutes : 0.0;
    }
};

// "   forfeited by chaser (left): crashed (SIGSEGV) at frame 1234", or nothing.
std::string forfeit_text(const MatchResult& r) {
    // An empty string lets match_line append the result without a test of its own.
    if (!r.forfeit) return "";
    const Forfeit& f = *r.forfeit;
    // The strings behind the c_str() calls are temporaries that live until the whole expression
    // ends, so they must stay inside the call. The cast makes the frame number fit %llu on every
    // platform.
    return sandlark::format("   forfeited by %s (%s): %s at frame %llu",
                            sandlark::printable((f.left ? r.job.left : r.job.right)->name).c_str(),
                            f.left ? "left" : "right", sandlark::printable(f.reason).c_str(),
                            static_cast<unsigned long long>(f.frame));
}

// Returns a complete JSON value, an object or null, which match_json inserts without quotes around
// it.
std::string forfeit_json(const MatchResult& r) {
    if (!r.forfeit) return "null";
    const Forfeit& f = *r.forfeit;
    return sandlark::format(
        "{\"side\": \"%s\", \"controller\": %s, \"reason\": %s, \"frame\": %llu}",
        f.left ? "left" : "right",
        sandlark::json_string((f.left ? r.job.left : r.job.right)->name).c_str(),
        sandlark::json_string(f.reason).c_str(), static_cast<unsigned long long>(f.frame));
}

// A match forfeited before any frame was recorded gives 0 instead of a division by zero; 9 points
// in 3 minutes give 3.
double per_minute(const MatchResult& r) {
    return r.stats.frames > 0 ? r.stats.points() / played_minutes(r) : 0.0;
}

}  // namespace

// The arguments must follow the format's order: landings and fourth touches are printed as left :
// right pairs here, whereas match_json lists both figures of one side before the other's. The
// forfeit text brings its own leading spaces and sits before the newline, so the match stays on
// one line.
std::string match_line(const MatchResult& r) {
    const MatchStats& s = r.stats;
    return sandlark::format(
        "seed %-4u %s %d : %d %s   %.2f points/min   by landings %d : %d, by fourth touches "
        "%d : %d   longest rally %d touches   invalid answers %d : %d%s\n",
        r.job.seed, sandlark::printable(r.job.left->name).c_str(), s.left_points, s.right_points,
        sandlark::printable(r.job.right->name).c_str(), per_minute(r), s.left_landing_points,
        s.right_landing_points, s.left_fourth_touch_points, s.right_fourth_touch_points,
        s.longest_rally, s.left_invalid_answers, s.right_invalid_answers, forfeit_text(r).c_str());
}

std::string summary(std::span<const MatchResult> results) {
    // Must come before results.front(), which is undefined for an empty span.
    if (results.empty()) return "no matches\n";
    const Totals t(results);
    // Names and minutes are taken from the first job alone, so the heading is right only if all
    // matches share the same controllers and length.
    const MatchJob& first = results.front().job;
    std::string text = sandlark::format(
        "%zu matches, %.4g simulated minutes each: %s %d : %d %s\n", results.size(), first.minutes,
        sandlark::printable(first.left->name).c_str(), t.left_points, t.right_points,
        sandlark::printable(first.right->name).c_str());
    text += sandlark::format("  points per minute %.2f\n", t.points_per_minute());
    text += sandlark::format("  left's points:  %d by landings, %d by the right's fourth touches\n",
                             t.left_landings, t.left_fourth_touches);
    text += sandlark::format("  right's points: %d by landings, %d by the left's fourth touches\n",
                             t.right_landings, t.right_fourth_touches);
    text += sandlark::format("  longest rally: %d touches (seed %u)\n", t.longest_rally,
                             t.longest_rally_seed);
    text +=
        sandlark::format("  invalid answers: left %d, right %d\n", t.left_invalid, t.right_invalid);
    if (t.left_forfeits + t.right_forfeits > 0) {
        text += sandlark::format("  forfeited matches: left %d, right %d\n", t.left_forfeits,
                                 t.right_forfeits);
    }
    return text;
}

// Names go in through a bare %s because json_string supplies the quotes and the escaping.
std::string match_json(const MatchResult& r) {
    const MatchStats& s = r.stats;
    return sandlark::format(
        "{\"type\": \"match\", \"seed\": %u, \"minutes\": %.6g, \"left\": %s, \"right\": %s, "
        "\"left_points\": %d, \"right_points\": %d, \"points_per_minute\": %.4f, "
        "\"left_landing_points\": %d, \"left_fourth_touch_points\": %d, "
        "\"right_landing_points\": %d, \"right_fourth_touch_points\": %d, "
        "\"longest_rally\": %d, \"left_invalid_answers\": %d, \"right_invalid_answers\": %d, "
        "\"forfeit\": %s}\n",
        r.job.seed, r.job.minutes, sandlark::json_string(r.job.left->name).c_str(),
        sandlark::json_string(r.job.right->name).c_str(), s.left_points, s.right_points,
        per_minute(r), s.left_landing_points, s.left_fourth_touch_points, s.right_landing_points,
        s.right_fourth_touch_points, s.longest_rally, s.left_invalid_answers,
        s.right_invalid_answers, forfeit_json(r).c_str());
}

// Needs no special case for an empty span, as it never reads a first job: the result is then an
// object whose figures are all 0.
std::string summary_json(std::span<const MatchResult> results) {
    const Totals t(results);
    return sandlark::format(
        "{\"type\": \"summary\", \"matches\": %zu, \"left_points\": %d, \"right_points\": %d, "
        "\"points_per_minute\": %.4f, \"left_landing_points\": %d, "
        "\"left_fourth_touch_points\": %d, \"right_landing_points\": %d, "
        "\"right_fourth_touch_points\": %d, \"longest_rally\": %d, \"longest_rally_seed\": %u, "
        "\"left_invalid_answers\": %d, \"right_invalid_answers\": %d, \"left_forfeits\": %d, "
        "\"right_forfeits\": %d}\n",
        results.size(), t.left_points, t.right_points, t.points_per_minute(), t.left_landings,
        t.left_fourth_touches, t.right_landings, t.right_fourth_touches, t.longest_rally,
        t.longest_rally_seed, t.left_invalid, t.right_invalid, t.left_forfeits, t.right_forfeits);
}
