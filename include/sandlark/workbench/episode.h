// A learning agent's view of a match: it plays one side against a controller, or both sides
// against itself, sees the whole view of each side it plays (mirrored), earns +1 on a side for
// each point that side wins and -1 for each it loses, and its episode ends after a number of
// points (terminated) or of frames (truncated). Many episodes step together in a batch, on a
// pool of threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sandlark/workbench/controller_library.h"
#include "sandlark/workbench/headless_match.h"
#include "sandlark/workbench/observation.h"
#include "sandlark/workbench/worker_pool.h"

enum class AgentSides { Left, Right, Both };

// An agent's action as two numbers, in one of three forms. In metres, the game's own: a jump
// asked for above JUMP_THRESHOLD, then the target in mirrored metres. Normalized, the box
// learning algorithms assume: both in [-1, 1], a jump above 0, and -1 to 1 running from the net
// to the own wall. Discrete, a choice each: jump or not (1 or 0), and one of ACTION_PLACES places
// evenly apart from the net (0) to the own wall.
enum class ActionForm { Metres, Normalized, Discrete };
inline constexpr float JUMP_THRESHOLD = 0.5f;
inline constexpr int ACTION_PLACES = 9;  // 2.5 m apart: a player is 2 m wide

constexpr Action action_from_numbers(float jump, float run, ActionForm form) {
    if (form == ActionForm::Metres) return {jump > JUMP_THRESHOLD, run};
    if (form == ActionForm::Normalized) {
        return {jump > 0.0f, (run + 1.0f) * (observation_bounds::HALF_COURT / 2.0f)};
    }
    return {jump > JUMP_THRESHOLD, run * (observation_bounds::HALF_COURT / (ACTION_PLACES - 1))};
}

// How many sides the agent plays, and which one its n-th is (the left first).
std::size_t agent_slots(AgentSides sides);
bool slot_is_left(AgentSides sides, std::size_t slot);

// The stated ranges of an episode's rules: a step holds its action for at most ten simulated
// minutes (an episode's usual length: longer means nothing), and the limits stay far beyond any
// run while their sums cannot overflow.
inline constexpr int MOST_FRAME_SKIP = 36000;
inline constexpr int MOST_POINTS = 1000000;
inline constexpr std::uint64_t MOST_EPISODE_FRAMES = 1000000000000;

struct EpisodeRules {
    AgentSides agent = AgentSides::Right;
    int max_points = 0;            // the episode ends when this many points were played; 0: never
    std::uint64_t max_frames = 0;  // it is cut off after this many frames; 0: never
    int frame_skip = 1;            // frames each action is held for, within the episode's end
    ActionForm actions = ActionForm::Metres;  // how a batch reads its actions' numbers
};

// Throws std::invalid_argument, saying which rule is out of its range.
void check_rules(const EpisodeRules& rules);

struct StepOutcome {
    std::array<float, 2> rewards{};  // per agent slot
    bool terminated = false;
    bool truncated = false;
    bool interrupted = false;  // ended early by a stop request, amid its frames
};

class Episode {
  public:
    // Starts with a match served from `seed`. The opponent plays the side the agent does not;
    // with the agent on both sides there is none.
    Episode(std::optional<NamedController> opponent, EpisodeRules rules,
            Pictures pictures = Pictures::None, std::uint32_t seed = 0);
    // The match's agent calls back into this episode: it stays where it was made.
    Episode(const Episode&) = delete;
    Episode& operator=(const Episode&) = delete;

    // A new match with these serves. The reset and the step throw ControllerForfeit (with the
    // frame) when the opponent's controller fails.
    void reset(std::uint32_t seed);
    // frame_skip frames with the agent's action for each of its slots (target_x must be
    // finite), or fewer where the episode ends among them; the rewards are their sum. `stop`,
    // where given, is looked at every frame: once it is set the step ends there, interrupted.
    StepOutcome step(std::span<const Action> actions, const std::atomic<bool>* stop = nullptr);
    ObservationVector view_numbers(std::size_t slot) const;

    const Match& match() const { return match_->match(); }
    // What the rules saw in the last step's frames.
    std::span<const RallyEvent> events() const { return events_; }
    std::size_t slots() const { return agent_slots(rules_.agent); }

  private:
    std::optional<NamedController> opponent_;
    EpisodeRules rules_;
    Pictures pictures_;
    std::array<Action, 2> pending_;  // by slot
    std::vector<RallyEvent> events_;
    std::unique_ptr<HeadlessMatch> match_;
};

// An opponent's forfeit in a batch, with the episode whose opponent it was.
class EpisodeForfeit : public ControllerForfeit {
  public:
    EpisodeForfeit(const ControllerForfeit& forfeit, std::size_t episode)
        : ControllerForfeit(forfeit), episode(episode) {}
    std::size_t episode;
};

// Episodes stepped together, the chosen ones in a step, on a pool of threads: episode i starts
// with seed first_seed + i until reset with its own. An episode that ends waits for its reset
// (the caller chooses when, and with which seed), so every episode's serves are the caller's
// whatever the threads. Arrays are by episode, then by agent slot: observations size x slots x
// OBSERVATION_SIZE, actions size x slots x 2 (in the rules' form), rewards
// size x slots.
class EpisodeBatch {
  public:
    // One opponent per episode, or none at all when the agent plays both sides.
    // With pictures, each episode loads the game's pictures (so that it can be drawn) and the
    // resets, which load them, run on the calling thread, the one that draws.
    EpisodeBatch(const std::vector<NamedController>& opponents, std::size_t size,
                 EpisodeRules rules, std::uint32_t first_seed, int threads,
                 Pictures pictures = Pictures::None);

    std::size_t size() const { return episodes.size(); }
    std::size_t slots() const { return agent_slots(rules_.agent); }
    const EpisodeRules& rules() const { return rules_; }

    // Starts again each episode whose `chosen` is set, with its seed; writes every episode's
    // observations.
    void reset(std::span<const std::uint32_t> seeds, std::span<const std::uint8_t> chosen,
               std::span<float> observations);
    // Steps each chosen episode (whose target_x must be finite) and writes every episode's
    // observations; rewards and flags of the others are zero. Once `stop` is set, every step
    // under way ends at its next frame, and this returns false: the episodes are amid a step.
    bool step(std::span<const float> actions, std::span<const std::uint8_t> chosen,
              std::span<float> observations, std::span<float> rewards,
              std::span<std::uint8_t> terminated, std::span<std::uint8_t> truncated,
              const std::atomic<bool>* stop = nullptr);
    const Episode& episode(std::size_t i) const { return *episodes[i]; }

  private:
    void write_observations(std::size_t episode, std::span<float> to) const;
    static void throw_first(const std::vector<std::optional<ControllerForfeit>>& forfeits);

    EpisodeRules rules_;
    Pictures pictures;
    std::vector<std::unique_ptr<Episode>> episodes;
    WorkerPool pool;
};
