/*
 * Runs matches as episodes for an agent that plays one side or both, singly or in a batch across a
 * worker pool. Each step stores the agent's actions, which the match reads back through small
 * controllers, then plays up to frame_skip frames and turns the score change into rewards. Results
 * go into flat arrays ordered by episode, then by slot. A controller's forfeit leaves an episode
 * as an exception; the batch rethrows it with the episode's index.
 */
#include "sandlark/workbench/episode.h"

#include <algorithm>
#include <stdexcept>
#include <string>

std::size_t agent_slots(AgentSides sides) {
    return sides == AgentSides::Both ? 2 : 1;
}

// With both sides, slot 0 is left and slot 1 right. With one side there is only slot 0, on
// whichever side the agent plays.
bool slot_is_left(AgentSides sides, std::size_t slot) {
    return sides == AgentSides::Left || (sides == AgentSides::Both && slot == 0);
}

void check_rules(const EpisodeRules& rules) {
    const auto range = [](const char* name, auto low, auto most) {
        return std::string(name) + ": a whole number from " + std::to_string(low) + " to " +
               std::to_string(most);
    };
    if (rules.frame_skip < 1 || rules.frame_skip > MOST_FRAME_SKIP) {
        throw std::invalid_argument(range("frame_skip", 1, MOST_FRAME_SKIP));
    }
    // Zero is allowed here and for max_frames: step() takes it as no limit.
    if (rules.max_points < 0 || rules.max_points > MOST_POINTS) {
        throw std::invalid_argument(range("max_points", 0, MOST_POINTS));
    }
    if (rules.max_frames > MOST_EPISODE_FRAMES) {
        throw std::invalid_argument(range("max_frames", 0, MOST_EPISODE_FRAMES));
    }
}

Episode::Episode(std::optional<NamedController> opponent, EpisodeRules rules, Pictures pictures,
                 std::uint32_t seed)
    : opponent_(std::move(opponent)), rules_(rules), pictures_(pictures) {
    check_rules(rules_);
    // Equal truth values are the two bad cases: an opponent when the agent plays both sides, or
    // none when it plays one.
    if (opponent_.has_value() == (rules_.agent == AgentSides::Both)) {
        throw std::invalid_argument(
            "an episode has an opponent exactly when the agent plays one side");
    }
    reset(seed);
}

void Episode::reset(std::uint32_t seed) {
    match_.reset();  // one set of pictures at a time
    events_.clear();
    // The closure reads pending_ through this, so step() passes on an action just by writing it
    // there. The Episode must therefore stay at its address while the match can call it.
    const auto agent = [this](std::size_t slot) {
        return NamedController("agent", [this, slot](const Info&) { return pending_[slot]; });
    };
    switch (rules_.agent) {
        case AgentSides::Both:
            match_ = std::make_unique<HeadlessMatch>(agent(0), agent(1), seed, pictures_);
            break;
        case AgentSides::Left:
            match_ = std::make_unique<HeadlessMatch>(agent(0), *opponent_, seed, pictures_);
            break;
        case AgentSides::Right:
            match_ = std::make_unique<HeadlessMatch>(*opponent_, agent(0), seed, pictures_);
            break;
    }
    // A HeadlessMatch records a failed start instead of throwing, so it is raised here. match_ is
    // already set by then, and the new match's views can still be read.
    match_->throw_if_forfeited();
}

StepOutcome Episode::step(std::span<const Action> actions, const std::atomic<bool>* stop) {
    const Court& court = match().court;
    const int left_before = court.get_left_score();
    const int right_before = court.get_right_score();
    // The caller must pass at least slots() actions. They stay in force for every frame of this
    // step.
    std::copy_n(actions.begin(), slots(), pending_.begin());
    events_.clear();
    StepOutcome outcome;
    for (int frame = 0; frame < rules_.frame_skip; ++frame) {
        // Looked at before each frame, so an interrupted step keeps the rewards of the frames it
        // did play, with terminated and truncated both false.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            outcome.interrupted = true;
            break;
        }
        if (!match_->step()) match_->throw_if_forfeited();
        events_.insert(events_.end(), match_->events().begin(), match_->events().end());
        const int points = court.get_left_score() + court.get_right_score();
        outcome.terminated = rules_.max_points > 0 && points >= rules_.max_points;
        // The point limit wins: when the last point falls on the last allowed frame, the episode
        // is terminated and not truncated.
        outcome.truncated =
            !outcome.terminated && rules_.max_frames > 0 && match().frames >= rules_.max_frames;
        if (outcome.terminated || outcome.truncated) break;
    }
    // The change in lead over this step only. From 2-1 to 3-1 it is 1, so the left slot earns 1
    // and the right slot -1.
    const int left_lead =
        (court.get_left_score() - left_before) - (court.get_right_score() - right_before);
    for (std::size_t slot = 0; slot < slots(); ++slot) {
        outcome.rewards[slot] =
            static_cast<float>(slot_is_left(rules_.agent, slot) ? left_lead : -left_lead);
    }
    return outcome;
}

ObservationVector Episode::view_numbers(std::size_t slot) const {
    return to_vector(match_->whole_view(slot_is_left(rules_.agent, slot)));
}

EpisodeBatch::EpisodeBatch(const std::vector<NamedController>& opponents, std::size_t size,
                           EpisodeRules rules, std::uint32_t first_seed, int threads,
                           Pictures pictures)
    : rules_(rules), pictures(pictures), pool(threads) {
    // Checked before the loop indexes opponents; when the agent plays both sides the list is not
    // read.
    if (rules.agent != AgentSides::Both && opponents.size() != size) {
        throw std::invalid_argument("a batch needs one opponent per episode");
    }
    for (std::size_t i = 0; i < size; ++i) {
        std::optional<NamedController> opponent;
        if (rules.agent != AgentSides::Both) opponent = opponents[i];
        try {
            // Seeds run on from first_seed, so 10 gives episodes 10, 11, 12; the unsigned sum
            // wraps to 0 past the largest seed.
            episodes.push_back(std::make_unique<Episode>(
                opponent, rules, pictures, first_seed + static_cast<std::uint32_t>(i)));
        } catch (const ControllerForfeit& forfeit) {
            throw EpisodeForfeit(forfeit, i);
        }
    }
}

// The lowest index wins, so the forfeit reported does not depend on which thread finished first;
// later ones are dropped.
void EpisodeBatch::throw_first(const std::vector<std::optional<ControllerForfeit>>& forfeits) {
    for (std::size_t i = 0; i < forfeits.size(); ++i) {
        if (forfeits[i]) throw EpisodeForfeit(*forfeits[i], i);
    }
}

void EpisodeBatch::write_observations(std::size_t episode, std::span<float> to) const {
    // Each episode fills one row with its slots side by side. With two slots, episode 3's slot 1
    // starts at 3 * 2 + 1 = 7 observations into the array.
    const std::size_t row = slots() * OBSERVATION_SIZE;
    for (std::size_t slot = 0; slot < slots(); ++slot) {
        const ObservationVector observation = episodes[episode]->view_numbers(slot);
        std::copy(observation.begin(), observation.end(),
                  to.begin() + static_cast<long>(episode * row + slot * OBSERVATION_SIZE));
    }
}

void EpisodeBatch::reset(std::span<const std::uint32_t> seeds, std::span<const std::uint8_t> chosen,
                         std::span<float> observations) {
    // Each episode's forfeit is kept, and the first episode's told, whatever the threads.
    std::vector<std::optional<ControllerForfeit>> forfeits(size());
    const auto reset_one = [&](std::size_t i) {
        try {
            // An episode not chosen keeps its match, but its current observation is still written
            // below.
            if (chosen[i]) episodes[i]->reset(seeds[i]);
        } catch (const ControllerForfeit& forfeit) {
            forfeits[i] = forfeit;
        }
        write_observations(i, observations);
    };
    // With pictures loaded, the episodes are reset one after another on the calling thread instead
    // of in the pool.
    if (pictures == Pictures::Load) {
        for (std::size_t i = 0; i < size(); ++i) reset_one(i);
    } else {
        pool.run(size(), reset_one);
    }
    throw_first(forfeits);
}

bool EpisodeBatch::step(std::span<const float> actions, std::span<const std::uint8_t> chosen,
                        std::span<float> observations, std::span<float> rewards,
                        std::span<std::uint8_t> terminated, std::span<std::uint8_t> truncated,
                        const std::atomic<bool>* stop) {
    // Each episode's forfeit is kept, and the first episode's told, whatever the threads.
    std::vector<std::optional<ControllerForfeit>> forfeits(size());
    pool.run(size(), [&](std::size_t i) {
        Episode& episode = *episodes[i];
        // Zeroed before anything else, so an episode that is skipped or forfeits reports no reward
        // and no end.
        std::fill_n(rewards.begin() + static_cast<long>(i * slots()), slots(), 0.0f);
        terminated[i] = truncated[i] = 0;
        if (!chosen[i]) {
            write_observations(i, observations);
            return;
        }
        std::array<Action, 2> taken;
        for (std::size_t slot = 0; slot < slots(); ++slot) {
            // Two numbers per slot: with two slots, episode 1's slot 1 reads actions 6 and 7.
            const std::size_t at = 2 * (i * slots() + slot);
            taken[slot] = action_from_numbers(actions[at], actions[at + 1], rules_.actions);
        }
        StepOutcome outcome;
        try {
            outcome = episode.step({taken.data(), slots()}, stop);
        } catch (const ControllerForfeit& forfeit) {
            // Each task writes only its own element, so no lock is needed. The other episodes
            // still play their step, and this one's observations are left as the caller had them.
            forfeits[i] = forfeit;
            return;
        }
        std::copy_n(outcome.rewards.begin(), slots(),
                    rewards.begin() + static_cast<long>(i * slots()));
        terminated[i] = outcome.terminated;
        truncated[i] = outcome.truncated;
        write_observations(i, observations);
    });
    // A forfeit is thrown before the stop flag is considered, so it takes precedence over an
    // interruption.
    throw_first(forfeits);
    // False whenever the flag is set by now, even if it was raised after the last frame had been
    // played.
    return stop == nullptr || !stop->load();
}
