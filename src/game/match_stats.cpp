/*
 * Gathers the figures of a match frame by frame and derives the hours played and the median time
 * between points. record has to run once after each Match::step: rally events and ball hits are
 * added up, so a second call for the same frame would count them twice, whereas jumps, invalid
 * answers and frames are copied from the match's running totals. rally_touches carries the current
 * rally from call to call until a point clears it.
 */
#include "sandlark/game/match_stats.h"

#include <algorithm>

#include "sandlark/game/match.h"

void MatchStats::record(const Match& match) {
    for (const RallyEvent& event : match.court.get_events()) count(event, match.simulated_time());
    count_ball_hits(match);
    jumps = match.left.jump_count() + match.right.jump_count();
    left_invalid_answers = match.left.invalid_answer_count();
    right_invalid_answers = match.right.invalid_answer_count();
    frames = match.frames;
}

void MatchStats::count(const RallyEvent& event, double time) {
    switch (event.kind) {
        case RallyEvent::Kind::touch:
            ++(event.left ? left_touches_made : right_touches_made);
            if (event.left && event.speed < SLOW_TOUCH) ++slow_left_touches_made;
            // A rally still going when the match ends counts too.
            longest_rally = std::max(longest_rally, ++rally_touches);
            break;
        case RallyEvent::Kind::landing: break;
        case RallyEvent::Kind::point: {
            // The point goes to the side that event.left names and to one of that side's two
            // causes: whatever is not a fourth touch counts as a landing.
            const bool by_fourth_touch = event.cause == PointCause::fourth_touch;
            if (event.left) {
                ++left_points;
                ++(by_fourth_touch ? left_fourth_touch_points : left_landing_points);
            } else {
                ++right_points;
                ++(by_fourth_touch ? right_fourth_touch_points : right_landing_points);
            }
            if (by_fourth_touch) ++fourth_touch_points;
            point_times.push_back(time);
            rally_touches = 0;
            break;
        }
    }
}

// The ball's hits on the bunting and the net post: how the physics plays, not the rules.
void MatchStats::count_ball_hits(const Match& match) {
    const Court& court = match.court;
    const b2ShapeId ball = court.get_ball_shape_id();
    const auto& links = court.get_flag_ids();
    const auto same_body = [](b2BodyId a, b2BodyId b) { return B2_ID_EQUALS(a, b); };
    for (const b2ContactHitEvent& hit : match.world.hit_events()) {
        // The ball can be either shape of the pair, so both are tested before the body of the
        // other one is looked up.
        const bool a_is_ball = Court::compare_shape_ids(hit.shapeIdA, ball);
        if (!a_is_ball && !Court::compare_shape_ids(hit.shapeIdB, ball)) continue;
        const b2BodyId other = b2Shape_GetBody(a_is_ball ? hit.shapeIdB : hit.shapeIdA);
        if (same_body(other, court.get_net_id())) {
            ++post_hits;
        } else if (std::any_of(links.begin(), links.end(),
                               [&](b2BodyId link) { return same_body(link, other); })) {
            ++bunting_hits;
        }
    }
}

double MatchStats::hours() const {
    // With frames of 1/60 s, 216000 of them make one hour.
    return static_cast<double>(frames) * physics::FRAME_TIME / 3600.0;
}

double MatchStats::median_interval() const {
    // An interval takes two points.
    if (point_times.size() < 2) return 0.0;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < point_times.size(); ++i)
        intervals.push_back(point_times[i] - point_times[i - 1]);
    const std::size_t middle = intervals.size() / 2;
    // nth_element puts the middle value in place with nothing larger before it. For an even count
    // the other middle value is therefore the largest of the front part: intervals 3, 5, 2, 8 give
    // upper 5, lower 3 and a median of 4.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(middle),
                     intervals.end());
    if (intervals.size() % 2 == 1) return intervals[middle];
    const double upper = intervals[middle];
    const double lower = *std::max_element(intervals.begin(),
                                           intervals.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}
