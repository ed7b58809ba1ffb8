/*
 * Wraps a match as a learning environment: the caller supplies an action, the match advances one
 * frame, and the change in score becomes the reward. The match asks its controllers for actions,
 * so the agent's side gets a small controller that hands back the action stored just before the
 * step. A batch runs many such episodes on a pool, each task touching only its own episode and its
 * own slots in the arrays.
 */
#include "episode.h"

#include <algorithm>

Observation to_observation(const Info& info) {
    return {info.player_position.x, info.player_position.y, info.ball_position.x,
            info.ball_position.y,   info.ball_velocity.x,   info.ball_velocity.y};
}

Episode::Episode(NamedController opponent, EpisodeRules rules, Pictures pictures,
                 std::uint32_t seed)
    : opponent_(std::move(opponent)), rules_(rules), pictures_(pictures) {
    reset(seed);
}

// Looked up on each call, because reset replaces the match and a stored reference would dangle.
Player& Episode::agent() const {
    return rules_.agent_is_left ? match_->left : match_->right;
}

int Episode::agent_score() const {
    return rules_.agent_is_left ? match_->court.get_left_score() : match_->court.get_right_score();
}

int Episode::opponent_score() const {
    return rules_.agent_is_left ? match_->court.get_right_score() : match_->court.get_left_score();
}

Observation Episode::reset(std::uint32_t seed) {
    // The old opponent side was made for the old match, so it is released before that match is
    // destroyed.
    opponent_side_ = {};
    match_.reset();  // one set of pictures at a time
    match_ = std::make_unique<Match>(pictures_);
    opponent_side_ = opponent_.make({*match_, !rules_.agent_is_left, seed});
    // Captures `this` and reads pending_ at call time, so one controller serves every step of the
    // match.
    const Controller agents_action = [this](const Info&) { return pending_; };
    if (rules_.agent_is_left) {
        match_->set_up_headless(seed, agents_action, opponent_side_.function);
    } else {
        match_->set_up_headless(seed, opponent_side_.function, agents_action);
    }
    return observe();
}

StepOutcome Episode::step(Action action) {
    const int won_before = agent_score();
    const int lost_before = opponent_score();
    // Has to be stored before the match steps, as the agent's controller returns it from there.
    pending_ = action;
    match_->step();
    StepOutcome outcome;
    // Going from 3 : 2 to 3 : 3 in the agent's view gives 0 - 1 = -1; a frame without a point
    // gives 0.
    outcome.reward =
        static_cast<float>((agent_score() - won_before) - (opponent_score() - lost_before));
    const int points = agent_score() + opponent_score();
    outcome.terminated = rules_.max_points > 0 && points >= rules_.max_points;
    // An episode that reaches both limits in the same frame counts as terminated, so the two flags
    // are never both set.
    outcome.truncated =
        !outcome.terminated && rules_.max_frames > 0 && match_->frames >= rules_.max_frames;
    return outcome;
}

Observation Episode::observe() const {
    return to_observation(agent().observe());
}

EpisodeBatch::EpisodeBatch(std::size_t size, const NamedController& opponent, EpisodeRules rules,
                           std::uint32_t first_seed, int threads)
    : pool(threads) {
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic, so seeds past the largest value wrap round to 0.
        seeds.push_back(first_seed + static_cast<std::uint32_t>(i));
        episodes.push_back(std::make_unique<Episode>(opponent, rules, Pictures::None, seeds[i]));
    }
}

namespace {
// Row `index` fills floats 6 * index to 6 * index + 5; the span's size is not checked, so the
// caller must provide room.
void write(std::span<float> to, std::size_t index, const Observation& observation) {
    std::copy(observation.begin(), observation.end(), to.begin() + static_cast<long>(index * 6));
}
}  // namespace

void EpisodeBatch::reset(std::uint32_t first_seed, std::span<float> observations) {
    for (std::size_t i = 0; i < size(); ++i) {
        seeds[i] = first_seed + static_cast<std::uint32_t>(i);
    }
    pool.run(size(), [&](std::size_t i) { write(observations, i, episodes[i]->reset(seeds[i])); });
}

void EpisodeBatch::step(std::span<const float> actions, std::span<float> observations,
                        std::span<float> rewards, std::span<std::uint8_t> terminated,
                        std::span<std::uint8_t> truncated, std::span<float> final_observations) {
    pool.run(size(), [&](std::size_t i) {
        Episode& episode = *episodes[i];
        // Episode 1 reads actions[2] and actions[3]. A jump value of exactly 0.5 does not jump.
        const Action action{actions[2 * i] > 0.5f, actions[2 * i + 1]};
        const StepOutcome outcome = episode.step(action);
        rewards[i] = outcome.reward;
        terminated[i] = outcome.terminated;
        truncated[i] = outcome.truncated;
        if (outcome.terminated || outcome.truncated) {
            // Must be taken before the reset, which discards the finished match. Rows of episodes
            // that go on are left as they were.
            write(final_observations, i, episode.observe());
            // In a batch of 4 started at seed 100, episode 1 uses 101, then 105, then 109, so it
            // does not reuse a neighbour's seed until the numbers wrap.
            seeds[i] += static_cast<std::uint32_t>(size());
            write(observations, i, episode.reset(seeds[i]));
        } else {
            write(observations, i, episode.observe());
        }
    });
}
