#include "sandlark/game/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "sandlark/game/draw.h"

namespace {

constexpr float START_X = 8.0f;
constexpr float START_HEIGHT = 0.2f;
constexpr float GRAVITY_SCALE = 1.5f;
constexpr float DENSITY = 20.0f;                   // kg/m^2: the dome's 1.5 m^2 weigh 30 kg
constexpr std::uint64_t PLAYER_CATEGORY = 0x0002;  // the only one the centre wall stops
constexpr float JUMP_IMPULSE = 150.0f;             // kg m/s: 5 m/s upwards
constexpr float RUNNING_GAIN = 10.0f;              // metres per second per metre to go
constexpr float TOP_SPEED = 10.0f;                 // metres per second
constexpr float GROUND_HEIGHT = 0.01f;             // below this the player stands on the sand
constexpr float DEFAULT_TARGET = 10.0f;

// A half-disc of radius 1 m over the body's origin: seven points along the arc.
std::array<b2Vec2, 7> dome_points() {
    std::array<b2Vec2, 7> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float radians = static_cast<float>(30 * i) * 3.14159274f / 180.0f;
        points[i] = {std::cos(radians), std::sin(radians)};
    }
    return points;
}

b2BodyId create_dome(b2WorldId world, bool is_left) {
    b2BodyDef def = b2DefaultBodyDef();
    def.type = b2_dynamicBody;
    def.position = {is_left ? -START_X : START_X, START_HEIGHT};
    def.fixedRotation = true;
    def.gravityScale = GRAVITY_SCALE;
    return b2CreateBody(world, &def);
}

}  // namespace

Player::Player(b2WorldId world_id, b2BodyId ball_id, bool is_left, Pictures pictures)
    : is_left(is_left), ball_id(ball_id) {
    body_id = create_dome(world_id, is_left);
    const std::array<b2Vec2, 7> points = dome_points();
    const b2Hull hull = b2ComputeHull(points.data(), static_cast<int>(points.size()));
    const b2Polygon dome = b2MakePolygon(&hull, 0.0f);
    b2ShapeDef def = b2DefaultShapeDef();
    def.density = DENSITY;
    def.material.friction = 0.0f;
    def.filter.categoryBits = PLAYER_CATEGORY;
    def.enableHitEvents = true;
    shape_id = b2CreatePolygonShape(body_id, &def, &dome);
    controller = [](const Info&) { return Action{true, DEFAULT_TARGET}; };
    if (pictures == Pictures::Load) texture = LoadTexture(picture_path("player_left.png").c_str());
}

Player::~Player() {
    UnloadTexture(texture);
}

Info Player::observe() const {
    return {seen_by(is_left, b2Body_GetPosition(body_id)),
            seen_by(is_left, b2Body_GetPosition(ball_id)),
            seen_by(is_left, b2Body_GetLinearVelocity(ball_id))};
}

void Player::update() {
    const b2Vec2 position = b2Body_GetPosition(body_id);
    const Action action = controller(observe());
    if (std::isfinite(action.target_x)) {
        if (action.jump) jump();
        move_to(is_left ? -action.target_x : action.target_x);
    } else {
        // NaN or infinity would spread through the world: the answer is ignored and the player
        // stays where it is this frame.
        ++invalid_answers;
        move_to(position.x);
    }
    // Tested on the height before this frame's jump, so a jump asked for on the next frame too
    // gets a second impulse.
    if (position.y < GROUND_HEIGHT) can_jump = true;
}

void Player::set_controller_function(Controller function) {
    if (!function) throw std::invalid_argument("Player::set_controller_function: empty controller");
    controller = std::move(function);
}

void Player::jump() {
    if (!can_jump) return;
    b2Body_ApplyLinearImpulseToCenter(body_id, {0.0f, JUMP_IMPULSE}, true);
    can_jump = false;
    ++jumps;
}

void Player::move_to(float x) const {
    const float speed =
        std::clamp((x - b2Body_GetPosition(body_id).x) * RUNNING_GAIN, -TOP_SPEED, TOP_SPEED);
    const float mass = b2Body_GetMass(body_id);
    const float vx = b2Body_GetLinearVelocity(body_id).x;
    b2Body_ApplyLinearImpulseToCenter(body_id, {mass * (speed - vx), 0.0f}, true);
}

void Player::draw() const {
    const b2Vec2 p = b2Body_GetTransform(body_id).p;
    const float width = static_cast<float>(texture.width);
    const float height = static_cast<float>(texture.height);
    // The same picture for both, mirrored on the right so that both face the net.
    const Rectangle source{0.0f, 0.0f, is_left ? width : -width, height};
    // 2 m x 1 m, its bottom middle on the body's origin.
    const Vector2 at = to_camera(p);
    DrawTexturePro(texture, source, {at.x, at.y, 50.0f, 25.0f}, {25.0f, 25.0f}, 0.0f, WHITE);
}
