// The cost of simulating the match: the game's whole frame beside Box2D's own stepping of the
// same scene.
#include <benchmark/benchmark.h>

#include <vector>

#include "sandlark/game/match.h"
#include "sandlark/workbench/observation.h"

namespace {

constexpr int RECORDED_FRAMES = 60 * 60;  // one minute of play

// A match past its opening throw, with the same serves every run: every match warmed up this
// way is in the same state.
void warm_up(Match& match) {
    match.use_simulated_clock();
    match.court.seed_serves(1);
    for (int i = 0; i < 600; ++i) match.step();
}

// What the game code decided in one frame, as it reached the world: the velocities of the
// ball and the players just before the step, and where a serve put the ball.
struct Inputs {
    b2Vec2 left_velocity;
    b2Vec2 right_velocity;
    b2Vec2 ball_velocity;
    b2Vec2 ball_position;
    bool served;
};

const std::vector<Inputs>& recording() {
    static const std::vector<Inputs> frames = [] {
        std::vector<Inputs> recorded;
        Match match(Pictures::None);
        warm_up(match);
        b2BodyId ball = match.court.get_ball_id();
        for (int i = 0; i < RECORDED_FRAMES; ++i) {
            const bool was_live = match.court.is_rally_live();
            const b2Vec2 before = b2Body_GetPosition(ball);
            match.left.update();
            match.right.update();
            recorded.push_back({b2Body_GetLinearVelocity(match.left.get_body_id()),
                                b2Body_GetLinearVelocity(match.right.get_body_id()),
                                b2Body_GetLinearVelocity(ball), before, false});
            match.world.step();
            match.court.update();
            ++match.frames;
            // A serve moves the ball after the step; the replay moves it before the next one.
            if (!was_live && match.court.is_rally_live() && i + 1 < RECORDED_FRAMES) {
                recorded.push_back(
                    {{}, {}, b2Body_GetLinearVelocity(ball), b2Body_GetPosition(ball), true});
            }
        }
        return recorded;
    }();
    return frames;
}

// Drives the scene with the recorded velocities instead of the game code.
template <typename Step>
void replay(benchmark::State& state, Step step) {
    const std::vector<Inputs>& inputs = recording();
    Match match(Pictures::None);
    warm_up(match);
    b2BodyId ball = match.court.get_ball_id();
    b2BodyId left = match.left.get_body_id();
    b2BodyId right = match.right.get_body_id();
    std::size_t next = 0;
    for (auto _ : state) {
        const Inputs* frame = &inputs[next++ % inputs.size()];
        if (frame->served) {
            b2Body_SetTransform(ball, frame->ball_position, b2Rot_identity);
            frame = &inputs[next++ % inputs.size()];
        }
        b2Body_SetLinearVelocity(left, frame->left_velocity);
        b2Body_SetLinearVelocity(right, frame->right_velocity);
        b2Body_SetLinearVelocity(ball, frame->ball_velocity);
        step(match);
    }
}

// Both controllers, both players' updates, the physics frame with its sub-steps, contact gating
// and hit events, and the rules.
void BM_MatchFrame(benchmark::State& state) {
    Match match(Pictures::None);
    warm_up(match);
    for (auto _ : state) match.step();
}
BENCHMARK(BM_MatchFrame);

// A learning agent's frame: the match's frame and then what the agent sees of its side, the
// game's view (player and ball, 6 numbers: Arg 0) or the whole view (19 numbers: Arg 1).
void BM_AgentFrame(benchmark::State& state) {
    Match match(Pictures::None);
    warm_up(match);
    const bool whole_view = state.range(0) == 1;
    for (auto _ : state) {
        match.step();
        if (whole_view) {
            benchmark::DoNotOptimize(to_vector(observe_match(match, false)));
        } else {
            benchmark::DoNotOptimize(match.right.observe());
        }
    }
}
BENCHMARK(BM_AgentFrame)->Arg(0)->Arg(1);

// Box2D alone on the same scene: b2World_Step with the game's frame and sub-steps, the players
// and the ball moved as the game moved them, no controller, no rules.
void BM_WorldStepAlone(benchmark::State& state) {
    replay(state, [](Match& match) {
        b2World_Step(match.world.id(), physics::FRAME_TIME, physics::SUB_STEPS);
    });
}
BENCHMARK(BM_WorldStepAlone);

}  // namespace
