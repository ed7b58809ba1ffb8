/*
 * Gathers statistics by comparing a match after each frame with the totals kept from the call
 * before. record() has to run once after every step: the hit events are those of the latest frame,
 * and a point shows only as a score above the remembered one. The remaining methods derive their
 * figures from the totals on request.
 */
#include "match_stats.h"

#include <algorithm>

#include "match.h"

void MatchStats::record(const Match& match) {
    const Court& court = match.court;
    const b2Fixture* ball = court.get_ball_shape_id();
    const auto& links = court.get_flag_ids();
    auto body_of = [](const b2Fixture* shape) { return shape->GetBody(); };
    for (const physics::HitEvent& hit : match.world.hit_events()) {
        if (!hit.involves(ball)) continue;
        // The ball can be either shape of the pair, so the other one is picked before it is
        // classified.
        const b2Fixture* other = hit.shape_a == ball ? hit.shape_b : hit.shape_a;
        if (other == court.get_left_shape_id()) {
            ++left_touches;
            if (hit.approach_speed < SLOW_TOUCH) ++slow_left_touches;
        } else if (other == court.get_right_shape_id()) {
            ++right_touches;
        } else if (body_of(other) == court.get_net_id()) {
            ++post_hits;
        } else if (std::find(links.begin(), links.end(), body_of(other)) != links.end()) {
            ++bunting_hits;
        }
    }

    const bool left_scored = court.get_left_score() > left_points;
    const bool right_scored = court.get_right_score() > right_points;
    if (left_scored || right_scored) {
        point_times.push_back(match.simulated_time());
        // The touches stay below zero until the next serve.
        const bool by_fourth_touch = court.get_left_touches() < 0 || court.get_right_touches() < 0;
        if (by_fourth_touch) ++fourth_touch_points;
        if (left_scored) ++(by_fourth_touch ? left_fourth_touch_points : left_landing_points);
        if (right_scored) ++(by_fourth_touch ? right_fourth_touch_points : right_landing_points);
        // This frame's touches are already counted above, so one that ends the rally belongs to
        // it. With rally_start at 40 and 47 touches now, the rally had 7.
        longest_rally = std::max(longest_rally, left_touches + right_touches - rally_start);
        rally_start = left_touches + right_touches;
    }
    // Updated only after the comparison above; done earlier, no point would be noticed.
    left_points = court.get_left_score();
    right_points = court.get_right_score();
    // The players keep running counts, so these are assigned and not added.
    jumps = match.left.jump_count() + match.right.jump_count();
    left_invalid_answers = match.left.invalid_answer_count();
    right_invalid_answers = match.right.invalid_answer_count();
    frames = match.frames;
}

double MatchStats::hours() const {
    return static_cast<double>(frames) * physics::FRAME_TIME / 3600.0;
}

double MatchStats::median_interval() const {
    // An interval needs two points; with fewer the median is given as 0.
    if (point_times.size() < 2) return 0.0;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < point_times.size(); ++i)
        intervals.push_back(point_times[i] - point_times[i - 1]);
    const std::size_t middle = intervals.size() / 2;
    // Only the middle element has to be in its sorted place, with nothing larger before it. For an
    // even count the lower middle is then the largest of the front part: 9, 4, 7, 12 give upper 9,
    // lower 7 and a median of 8.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<std::ptrdiff_t>(middle),
                     intervals.end());
    if (intervals.size() % 2 == 1) return intervals[middle];
    const double upper = intervals[middle];
    const double lower = *std::max_element(intervals.begin(),
                                           intervals.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}
