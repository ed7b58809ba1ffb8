// A learner's rollouts, played wholly in C++: a stochastic policy (a Gaussian over where to run
// around the network's first output and, in the plain form, a Bernoulli jump from its second)
// plays its training matches for a number of decisions, each held for a few frames, and hands
// back what an update needs. Each match is played through on one thread with its own random
// generator, so a rollout is the same on any number of threads.
//
// Who the agent meets in a match: a controller (on the side it is given), itself (both sides are
// the agent's, two rows), or the league: frozen earlier policies, one drawn for each new episode
// by the chances last given.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sandlark/workbench/episode.h"
#include "sandlark/workbench/policy.h"
#include "sandlark/workbench/worker_pool.h"

// One draw of the stochastic policy around a network's outputs.
struct PolicyDraw {
    PolicyOutputs sample{};  // where to run drawn; the jump drawn (0 or 1), or the reach as it is
    float log_prob = 0.0f;   // of the draw: what PPO's ratio is made of
};

// The draw from a standard normal and a uniform number in [0, 1).
PolicyDraw draw_around(PolicyForm form, const PolicyOutputs& outputs, float log_std, float normal,
                       float uniform);

enum class RolloutOpponent { Controller, Self, League };

struct RolloutMatch {
    RolloutOpponent kind = RolloutOpponent::Controller;
    std::optional<NamedController> controller;  // with kind Controller
    bool agent_left = false;                    // unless kind is Self
};

// What a rollout of `decisions` leaves, by decision, then by row (a row is one side the agent
// plays: a match's, or two for a match against itself).
struct RolloutRecord {
    std::vector<float> views;         // decisions x rows x OBSERVATION_SIZE: what each decision saw
    std::vector<float> samples;       // decisions x rows x 2
    std::vector<float> log_probs;     // decisions x rows
    std::vector<float> points;        // the row's points won less those lost in its frames
    std::vector<float> touches;       // of the row's side in its frames
    std::vector<std::uint8_t> ended;  // an episode ended in its frames (the next starts anew)
    std::vector<std::uint8_t> stalled;  // of those, cut short: its ball lay still in a live rally
    std::vector<std::int32_t> member;   // the league's member met, or -1
    std::vector<float> last_views;      // rows x OBSERVATION_SIZE: where the next rollout starts
};

class Rollouts {
  public:
    static constexpr int STALL_FRAMES = 180;    // three seconds
    static constexpr float STILL_SPEED = 0.1f;  // metres per second
    // Each episode ends after max_points points, or is cut short once its ball has lain still
    // for STALL_FRAMES of a live rally (wedged against the net or a wall by a player who stays
    // put: the rules give no point for that, and the episode would never end); match m's e-th
    // episode is served from first_seed + m + e * matches.size().
    Rollouts(std::vector<RolloutMatch> matches, int hold, int max_points, std::uint64_t random_seed,
             std::uint32_t first_seed, int threads);
    ~Rollouts();
    Rollouts(const Rollouts&) = delete;
    Rollouts& operator=(const Rollouts&) = delete;

    std::size_t rows() const { return rows_; }
    std::size_t row_match(std::size_t row) const { return row_matches[row]; }

    // The league's members and the chances of each for the episodes that start from now on;
    // it must have a member before a rollout where the agent meets the league.
    void set_league(std::vector<std::shared_ptr<const Policy>> members,
                    std::vector<double> chances);
    // Plays the policy (log_std: of its Gaussian) for `decisions` in every match. Throws
    // ControllerForfeit when an opponent's controller fails. A stop, once set, ends every match's
    // play before its next decision (the record is then incomplete: for nothing but to end).
    RolloutRecord collect(const Policy& policy, float log_std, std::size_t decisions,
                          const std::atomic<bool>* stop = nullptr);

  private:
    struct Played;
    void start(Played& played, std::size_t index);
    void play(std::size_t index, const Policy& policy, float log_std, std::size_t decisions,
              RolloutRecord& record, const std::atomic<bool>* stop);

    std::vector<RolloutMatch> matches;
    std::vector<std::unique_ptr<Played>> played;
    std::vector<std::size_t> row_matches;
    std::vector<std::size_t> first_rows;
    std::size_t rows_ = 0;
    int hold;
    int max_points;
    std::uint32_t first_seed;
    std::vector<std::shared_ptr<const Policy>> league;
    std::vector<double> chances;
    WorkerPool pool;
};
