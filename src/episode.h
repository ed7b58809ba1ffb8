// A learning agent's view of a match: it plays one side against a controller, sees what a
// controller sees, earns +1 for each point won and -1 for each point lost, and its episode ends
// after a number of points (terminated) or of frames (truncated). Many episodes step together
// in a batch, on a pool of threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "controller_library.h"
#include "match.h"
#include "worker_pool.h"

// Player x, y; ball x, y; ball vx, vy: the Info a controller gets, mirrored for its side.
using Observation = std::array<float, 6>;
Observation to_observation(const Info& info);

struct EpisodeRules {
    bool agent_is_left = false;
    int max_points = 0;            // the episode ends when this many points were played; 0: never
    std::uint64_t max_frames = 0;  // it is cut off after this many frames; 0: never
};

struct StepOutcome {
    float reward = 0.0f;
    bool terminated = false;
    bool truncated = false;
};

class Episode {
  public:
    // Starts with a match served from `seed`.
    Episode(NamedController opponent, EpisodeRules rules, Pictures pictures = Pictures::None,
            std::uint32_t seed = 0);
    // The match's agent calls back into this episode: it stays where it was made.
    Episode(const Episode&) = delete;
    Episode& operator=(const Episode&) = delete;

    // A new match with these serves; returns the agent's first observation.
    Observation reset(std::uint32_t seed);
    // One frame with the agent's action (target_x must be finite).
    StepOutcome step(Action action);
    Observation observe() const;

    const Match& match() const { return *match_; }
    const EpisodeRules& rules() const { return rules_; }

  private:
    Player& agent() const;
    int agent_score() const;
    int opponent_score() const;

    NamedController opponent_;
    EpisodeRules rules_;
    Pictures pictures_;
    std::unique_ptr<Match> match_;
    SideController opponent_side_;  // made for the match (a library's process lives with it)
    Action pending_;
};

// Episodes stepped together: episode i starts with seed first_seed + i, and each of its later
// episodes with the seed after its previous one plus the batch's size, so every episode's serves
// are known in advance whatever the threads. An episode that ends starts again at once; its
// last observation is kept apart (final_observations).
class EpisodeBatch {
  public:
    EpisodeBatch(std::size_t size, const NamedController& opponent, EpisodeRules rules,
                 std::uint32_t first_seed, int threads);

    std::size_t size() const { return episodes.size(); }
    // Resets every episode; writes size x 6 observations.
    void reset(std::uint32_t first_seed, std::span<float> observations);
    // actions: size x 2 (jump if above 0.5, target x), finite. Writes size x 6 observations,
    // size rewards and flags, and the last observation of each episode that ended.
    void step(std::span<const float> actions, std::span<float> observations,
              std::span<float> rewards, std::span<std::uint8_t> terminated,
              std::span<std::uint8_t> truncated, std::span<float> final_observations);

  private:
    std::vector<std::unique_ptr<Episode>> episodes;
    std::vector<std::uint32_t> seeds;
    WorkerPool pool;
};
