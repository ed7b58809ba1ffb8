/*
 * Wires the world, the court and the players together and advances them one frame at a time in a
 * fixed order.
 */
#include "match.h"

namespace {
const b2Vec2 GRAVITY{0.0f, -9.81f};  // metres per second squared
}

Match::Match()
    : world(GRAVITY),
      court(world),
      left(world, court.get_ball_id(), true),
      right(world, court.get_ball_id(), false) {
    // The players need the court's ball and the court needs the players' shapes, so the shapes are
    // handed over afterwards.
    court.set_left_shape_id(left.get_shape_id());
    court.set_right_shape_id(right.get_shape_id());
    left.set_controller_function(dummy_shooter_controller);
    right.set_controller_function(simple_prediction_controller);
}

void Match::step() {
    left.update();
    right.update();
    world.step();
    court.update();
    // Reached only when nothing above threw, so it counts completed frames.
    ++frames;
}

void Match::use_simulated_clock() {
    // The clock keeps a pointer to this match, which must therefore stay at its address.
    court.set_clock([this] { return simulated_time(); });
}
