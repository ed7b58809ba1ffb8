/*
 * Plays many matches at once with a policy whose actions are drawn at random, and records what
 * training needs. The constructor gives each match one row per side the agent plays, and its own
 * random generator. collect sizes the record and runs play for each match on the pool; play fills
 * that match's rows, decision by decision, and starts a new episode whenever one ends. Episodes
 * carry over from one collect to the next. If any match meets the league, set_league must supply a
 * member with a positive chance before collect.
 */
#include "sandlark/workbench/rollout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace {

// log N(value; mean, e^log_std), as torch.distributions.Normal has it.
double normal_log_prob(double value, double mean, double log_std) {
    const double z = (value - mean) / std::exp(log_std);
    return -0.5 * z * z - log_std - 0.5 * std::log(2.0 * std::numbers::pi);
}

// log Bernoulli(value; sigmoid(logit)) for value 0 or 1, without overflow for large logits.
double bernoulli_log_prob(double value, double logit) {
    // Adding e^logit directly would overflow for large logits; here the exponent is never
    // positive. For logit 2 and value 1 this is 2 - (2 + 0.127) = -0.127, the logarithm of
    // sigmoid(2) = 0.881.
    return value * logit - (std::max(logit, 0.0) + std::log1p(std::exp(-std::abs(logit))));
}

double sigmoid(double logit) {
    return 1.0 / (1.0 + std::exp(-logit));
}

// Uniform in [0, 1) from 53 random bits.
double uniform(std::mt19937_64& random) {
    // The shift keeps the top 53 of 64 bits, as many as a double holds exactly, so the largest
    // result stays below 1.
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// A standard normal by Box and Muller's transform (one of its pair: no state kept).
double normal(std::mt19937_64& random) {
    // Takes two numbers from the generator, this one for the radius and the next for the angle.
    // The separate statement fixes their order, and with it the sequence a seed gives.
    const double u = 1.0 - uniform(random);  // in (0, 1]: its logarithm is finite
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform(random));
}

// The sides the agent plays in a match.
AgentSides agent_sides(const RolloutMatch& match) {
    if (match.kind == RolloutOpponent::Self) return AgentSides::Both;
    return match.agent_left ? AgentSides::Left : AgentSides::Right;
}

// Touches by one side among the events given, here those of the last step.
int touches_by(std::span<const RallyEvent> events, bool left) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [left](const auto& e) {
        return e.kind == RallyEvent::Kind::touch && e.left == left;
    }));
}

// The ball at rest in a live rally: a stall, if it lasts (see STALL_FRAMES).
bool lies_still(const sandlark_observation& seen) {
    return seen.rally_live != 0 &&
           std::hypot(seen.ball_velocity.x, seen.ball_velocity.y) < Rollouts::STILL_SPEED;
}

}  // namespace

// Draws a decision around the network's outputs from noise the caller supplies, and gives its log
// probability. The first output is the mean of a normal with deviation e^log_std; the second is a
// jump's logit in the plain and guided forms. For the residual form only the first number is
// random, so only it enters the log probability.
PolicyDraw draw_around(PolicyForm form, const PolicyOutputs& outputs, float log_std, float normal,
                       float uniform) {
    PolicyDraw draw;
    const double run = outputs[0] + std::exp(static_cast<double>(log_std)) * normal;
    draw.sample[0] = static_cast<float>(run);
    // Judged on the sample as rounded to float, the number that is recorded, so that a later
    // recomputation starts from the same value.
    double log_prob = normal_log_prob(draw.sample[0], outputs[0], log_std);
    if (form != PolicyForm::residual) {
        draw.sample[1] = uniform < sigmoid(outputs[1]) ? 1.0f : 0.0f;
        log_prob += bernoulli_log_prob(draw.sample[1], outputs[1]);
    } else {
        // The residual form's reach is played as it is: noise on a threshold asked every frame
        // jumps early, and the mean learns to jump late.
        draw.sample[1] = outputs[1];
    }
    draw.log_prob = static_cast<float>(log_prob);
    return draw;
}

// One match's state between decisions and between calls of collect. Only the task playing that
// match touches it, so its random sequence does not depend on how the threads are scheduled.
struct Rollouts::Played {
    std::unique_ptr<Episode> episode;
    std::mt19937_64 random;
    std::uint32_t episodes = 0;  // started so far
    std::int32_t member = -1;    // of the league, met in this episode
    int still_frames = 0;        // the ball at rest in a live rally, up to now
};

Rollouts::Rollouts(std::vector<RolloutMatch> matches, int hold, int max_points,
                   std::uint64_t random_seed, std::uint32_t first_seed, int threads)
    : matches(std::move(matches)),
      hold(hold),
      max_points(max_points),
      first_seed(first_seed),
      pool(threads) {
    if (hold < 1 || max_points < 1) {
        throw std::invalid_argument(
            "a rollout holds each decision at least one frame and "
            "plays at least one point an episode");
    }
    // `this->` is needed: the parameter of the same name has been moved from.
    for (std::size_t m = 0; m < this->matches.size(); ++m) {
        const RolloutMatch& match = this->matches[m];
        if ((match.kind == RolloutOpponent::Controller) != match.controller.has_value()) {
            throw std::invalid_argument(
                "a rollout's match has a controller exactly when it "
                "meets one");
        }
        // A match's rows are consecutive. For a Self match followed by a Controller match,
        // first_rows is 0, 2, row_matches is 0, 0, 1 and rows_ ends at 3.
        first_rows.push_back(rows_);
        const std::size_t sides = match.kind == RolloutOpponent::Self ? 2 : 1;
        for (std::size_t side = 0; side < sides; ++side) row_matches.push_back(m);
        rows_ += sides;
        // seed_seq keeps 32 bits of each number, so the seed goes in as two halves; the match's
        // index gives each match its own sequence.
        std::seed_seq seeds{random_seed >> 32, random_seed & 0xffffffffu,
                            static_cast<std::uint64_t>(m)};
        played.push_back(std::make_unique<Played>());
        played.back()->random.seed(seeds);
    }
}

// Defined here because deleting a Played needs its complete type, which the header only declares.
Rollouts::~Rollouts() = default;

// Checks everything before storing, so a throw leaves the former league in place. Chances are
// relative and need not add up to 1. They are read when an episode starts, so an episode under way
// keeps its opponent.
void Rollouts::set_league(std::vector<std::shared_ptr<const Policy>> members,
                          std::vector<double> given_chances) {
    if (members.size() != given_chances.size()) {
        throw std::invalid_argument("the league: one chance per member");
    }
    for (const double chance : given_chances) {
        // Written as a negation so that a NaN is refused as well.
        if (!(chance >= 0.0) || !std::isfinite(chance)) {
            throw std::invalid_argument("the league's chances are finite and not negative");
        }
    }
    league = std::move(members);
    chances = std::move(given_chances);
}

void Rollouts::start(Played& p, std::size_t index) {
    const RolloutMatch& match = matches[index];
    const EpisodeRules rules{agent_sides(match), max_points, 0, hold, ActionForm::Metres};
    std::optional<NamedController> opponent = match.controller;
    p.member = -1;
    if (match.kind == RolloutOpponent::League) {
        std::discrete_distribution<std::int32_t> pick(chances.begin(), chances.end());
        // With chances 1 and 3, member 1 is met three times in four. This draw comes from the
        // match's own generator, before the episode's noise.
        p.member = pick(p.random);
        opponent = policy_controller("league", league[static_cast<std::size_t>(p.member)]);
    }
    // Distinct over matches and episodes until the 32 bits wrap: with 4 matches and first_seed
    // 100, match 2 plays seeds 102, 106, 110.
    const auto seed = first_seed + static_cast<std::uint32_t>(index) +
                      p.episodes * static_cast<std::uint32_t>(matches.size());
    ++p.episodes;
    p.episode = std::make_unique<Episode>(std::move(opponent), rules, Pictures::None, seed);
    p.still_frames = 0;
}

RolloutRecord Rollouts::collect(const Policy& policy, float log_std, std::size_t decisions,
                                const std::atomic<bool>* stop) {
    const bool meets_league = std::any_of(matches.begin(), matches.end(), [](const auto& m) {
        return m.kind == RolloutOpponent::League;
    });
    const double total_chance = std::accumulate(chances.begin(), chances.end(), 0.0);
    if (meets_league && !(total_chance > 0.0)) {
        throw std::invalid_argument("the agent meets the league, which has no member to draw");
    }
    RolloutRecord record;
    // One cell per decision and row, rows next to each other within a decision. With 3 rows,
    // decision 1 of row 2 is cell 1 * 3 + 2 = 5, and its two samples are at 10 and 11.
    const std::size_t cells = decisions * rows_;
    record.views.resize(cells * OBSERVATION_SIZE);
    record.samples.resize(cells * 2);
    record.log_probs.resize(cells);
    record.points.resize(cells);
    record.touches.resize(cells);
    record.ended.resize(cells);
    record.stalled.resize(cells);
    record.member.resize(cells);
    record.last_views.resize(rows_ * OBSERVATION_SIZE);
    pool.run(matches.size(),
             [&](std::size_t index) { play(index, policy, log_std, decisions, record, stop); });
    return record;
}

// Each call writes only the cells of its match's rows. For each decision it records the view,
// draws an action for each side, steps the episode once with them all, then records the outcome.
void Rollouts::play(std::size_t index, const Policy& policy, float log_std, std::size_t decisions,
                    RolloutRecord& record, const std::atomic<bool>* stop) {
    Played& p = *played[index];
    if (!p.episode) start(p, index);
    const std::size_t first_row = first_rows[index];
    const std::size_t sides = p.episode->slots();
    const auto write_view = [&](std::size_t slot, std::span<float> to) {
        const ObservationVector view = p.episode->view_numbers(slot);
        std::copy(view.begin(), view.end(), to.begin());
    };
    for (std::size_t k = 0; k < decisions; ++k) {
        // Asked between decisions; on a stop the remaining cells and last_views keep the values
        // collect sized them with.
        if (stop != nullptr && stop->load()) return;
        std::array<Action, 2> actions{};
        bool ball_still = false;
        for (std::size_t slot = 0; slot < sides; ++slot) {
            const std::size_t cell = k * rows_ + first_row + slot;
            const std::span<float> view(record.views.data() + cell * OBSERVATION_SIZE,
                                        OBSERVATION_SIZE);
            write_view(slot, view);
            // Read back from the recorded numbers, so the policy decides on exactly what training
            // will see.
            const sandlark_observation seen =
                from_vector(std::span<const float, OBSERVATION_SIZE>(view.data(), view.size()));
            // Both numbers are drawn for each form, though the residual one ignores the coin, so
            // the generator advances alike for them all.
            const float gaussian = static_cast<float>(normal(p.random));
            const float coin = static_cast<float>(uniform(p.random));
            const PolicyDraw draw =
                draw_around(policy.form(), policy.outputs(seen), log_std, gaussian, coin);
            actions[slot] = policy.action(seen, draw.sample);
            ball_still = lies_still(seen);
            record.samples[2 * cell] = draw.sample[0];
            record.samples[2 * cell + 1] = draw.sample[1];
            record.log_probs[cell] = draw.log_prob;
            record.member[cell] = p.member;
        }
        const StepOutcome outcome = p.episode->step({actions.data(), sides});
        // The view before the step decides, and the step's `hold` frames are added: with hold 4,
        // three still decisions in a row make 12. One moving ball sets it back to 0.
        p.still_frames = ball_still ? p.still_frames + hold : 0;
        // A stall ends the episode here, not in its own rules. It is marked apart from `ended`, so
        // a reader can tell it from a finished episode.
        const bool stalled = !outcome.terminated && p.still_frames >= STALL_FRAMES;
        const bool ended = outcome.terminated || outcome.truncated || stalled;
        for (std::size_t slot = 0; slot < sides; ++slot) {
            const std::size_t cell = k * rows_ + first_row + slot;
            const bool left = slot_is_left(agent_sides(matches[index]), slot);
            record.points[cell] = outcome.rewards[slot];
            // Must be read before start below replaces the episode and its events.
            record.touches[cell] = static_cast<float>(touches_by(p.episode->events(), left));
            record.ended[cell] = ended;
            record.stalled[cell] = stalled;
        }
        if (ended) start(p, index);
    }
    // The views after the last decision, for valuing what follows it. If that decision ended an
    // episode, they already show the new one, and `ended` says so.
    for (std::size_t slot = 0; slot < sides; ++slot) {
        write_view(slot, {record.last_views.data() + (first_row + slot) * OBSERVATION_SIZE,
                          OBSERVATION_SIZE});
    }
}
