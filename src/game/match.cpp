#include "sandlark/game/match.h"

#include "sandlark/game/controllers.h"

namespace {
constexpr Color CLEAR_COLOR{20, 20, 20, 255};  // shows wherever neither backdrop nor sand is
}  // namespace

Match::Match(Pictures pictures)
    : court(world.id(), pictures),
      left(world.id(), court.get_ball_id(), true, pictures),
      right(world.id(), court.get_ball_id(), false, pictures) {
    court.set_left_shape_id(left.get_shape_id());
    court.set_right_shape_id(right.get_shape_id());
    left.set_controller_function(dummy_shooter_controller);
    right.set_controller_function(simple_prediction_controller);
}

void Match::step() {
    if (before_players) before_players();
    left.update();
    right.update();
    world.step();
    court.update();
    ++frames;
}

void Match::set_up_headless(std::uint32_t seed, Controller left_controller,
                            Controller right_controller) {
    use_simulated_clock();
    court.seed_serves(seed);
    // The match opens with a serve drawn from the seed, as after a point, rather than with the
    // game's one opening throw: different seeds, different matches from the first frame.
    court.reset_court();
    left.set_controller_function(std::move(left_controller));
    right.set_controller_function(std::move(right_controller));
}

void Match::use_simulated_clock() {
    court.set_clock([this] { return simulated_time(); });
}

void Match::compose(const RenderTexture2D& target, const Camera2D& camera) const {
    BeginTextureMode(target);
    BeginMode2D(camera);
    ClearBackground(CLEAR_COLOR);
    court.draw();
    left.draw();
    right.draw();
    EndMode2D();
    court.draw_ui(target.texture.width, target.texture.height);
    EndTextureMode();
}
