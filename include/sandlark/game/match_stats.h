// What happened in a match, counted frame by frame: the points and how they came, the players'
// touches and jumps (all as the rules saw them), and the ball's hits on the bunting and the net
// post. Tools that measure matches (the physics table, headless tournaments) share it.
#pragma once

#include <cstdint>
#include <vector>

#include "sandlark/game/rally_events.h"

struct Match;

class MatchStats {
  public:
    // Takes in the frame the match has just stepped; call it after every Match::step.
    void record(const Match& match);

    double hours() const;  // simulated
    int points() const { return left_points + right_points; }
    // The median of the simulated times between consecutive points, in seconds (0 with fewer
    // than two points).
    double median_interval() const;

    int left_points = 0;
    int right_points = 0;
    int fourth_touch_points = 0;  // given away by a side touching the ball a fourth time
    // How each side's points came: the ball landing on the other half, or the other side
    // touching it a fourth time.
    int left_landing_points = 0;
    int left_fourth_touch_points = 0;
    int right_landing_points = 0;
    int right_fourth_touch_points = 0;
    int longest_rally = 0;  // touches by both players between one point and the next (or the end)
    int left_invalid_answers = 0;  // frames whose controller answer was refused
    int right_invalid_answers = 0;
    int left_touches_made = 0;  // the rules' touches by that player
    int right_touches_made = 0;
    int slow_left_touches_made = 0;  // left touches approaching slower than SLOW_TOUCH
    int bunting_hits = 0;            // the ball's hit events with a link of the bunting
    int post_hits = 0;               // the ball's hit events with the net post
    int jumps = 0;                   // jump impulses, both players
    std::uint64_t frames = 0;
    std::vector<double> point_times;  // simulated seconds

  private:
    void count(const RallyEvent& event, double time);
    void count_ball_hits(const Match& match);

    int rally_touches = 0;  // both players' touches since the last point

    static constexpr float SLOW_TOUCH = 8.0f;  // metres per second
};
