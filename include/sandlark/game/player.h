// A dome-shaped player: a body on the sand of its own half that runs and jumps as its
// controller says. The player decides nothing itself.
#pragma once

#include "sandlark/game/controller.h"
#include "sandlark/game/draw.h"
#include "sandlark/physics.h"
#include "sandlark/renderer.h"

class Player {
  public:
    // Puts the player 0.2 m above the sand of its half (x = -8 on the left, 8 on the right),
    // watching `ball_id`. Its controller runs to 10 and always asks to jump until another is set.
    Player(b2WorldId world_id, b2BodyId ball_id, bool is_left, Pictures pictures = Pictures::Load);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // One decision and its impulses; once per frame, before the physics step.
    void update();
    // What its controller sees now: the scene mirrored for the left player.
    Info observe() const;
    // Throws std::invalid_argument for an empty function, which could never be called.
    void set_controller_function(Controller function);
    // Applies the jump impulse if one is left.
    void jump();
    // Sets the running speed towards a world x: 10 m/s per metre of distance, at most 10 m/s.
    void move_to(float x) const;
    b2ShapeId get_shape_id() const { return shape_id; }
    b2BodyId get_body_id() const { return body_id; }
    bool has_jump() const { return can_jump; }
    // Jump impulses applied since the player was made.
    int jump_count() const { return jumps; }
    // Frames whose answer had a target x that is not a finite number. Such an answer is
    // ignored: the player holds its place for that frame and does not jump.
    int invalid_answer_count() const { return invalid_answers; }
    // Inside the camera pass.
    void draw() const;

  private:
    b2BodyId body_id = b2_nullBodyId;
    b2ShapeId shape_id = b2_nullShapeId;
    bool is_left;
    b2BodyId ball_id;
    Controller controller;
    bool can_jump = false;
    int jumps = 0;
    int invalid_answers = 0;
    Texture texture;
};
