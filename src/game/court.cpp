#include "sandlark/game/court.h"

#include <cmath>
#include <string>

namespace {

const b2Vec2 BALL_START{-5.0f, 6.5f};
const b2Vec2 BALL_THROW{5.0f, 20.0f};  // metres per second
constexpr float BALL_RADIUS = 0.5f;
constexpr float WALL_HALF_HEIGHT = 30.0f;
constexpr float FLAG_HEIGHT = 25.0f;  // where the bunting hangs

constexpr std::int32_t TOUCHES = 3;  // per possession
constexpr double SERVE_DELAY = 1.5;  // seconds from a point to the next serve
constexpr float SERVE_SPEED = 4.0f;  // metres per second, horizontal
constexpr float SERVE_HEIGHT = 12.0f;

constexpr int SCORE_FONT_SIZE = 30;
constexpr int SCORE_TOP = 10;
constexpr int INDICATOR_MARGIN = 25;  // from the side edges to the indicators' centres
constexpr int INDICATOR_STEP = 35;    // between rows
constexpr float INDICATOR_SIZE = 30.0f;

constexpr physics::SpringJointDef NET_HINGE{.hertz = 1.0f, .damping_ratio = 0.5f};
constexpr float BUNTING_BRAKE_TORQUE = 200.0f;  // newton metres, at every joint

b2Body* create_body(physics::World& world, b2BodyType type, b2Vec2 position) {
    b2BodyDef def;
    def.type = type;
    def.position = position;
    return world.create_body(def);
}

// A wall: a static box 1 m thick and 60 m tall standing on the floor.
b2Body* create_wall(physics::World& world, float x, const physics::ShapeDef& shape) {
    b2Body* wall = create_body(world, b2_staticBody, {x, WALL_HALF_HEIGHT});
    world.create_box(wall, 0.5f, WALL_HALF_HEIGHT, shape);
    return wall;
}

// A body's angle as the renderer wants it: degrees, clockwise on screen.
float screen_degrees(const b2Transform& transform) {
    constexpr float pi = 3.14159274f;
    return std::atan2(transform.q.s, transform.q.c) * -180.0f / pi;
}

Rectangle whole(const Texture& texture) {
    return {0.0f, 0.0f, static_cast<float>(texture.width), static_cast<float>(texture.height)};
}

// One picture centred on a body and turning with it.
void draw_on_body(const b2Body* body, const Texture& texture, float width, float height) {
    const b2Transform transform = body->GetTransform();
    const Vector2 at = to_camera(transform.p);
    DrawTexturePro(texture, whole(texture), {at.x, at.y, width, height},
                   {width / 2.0f, height / 2.0f}, screen_degrees(transform), WHITE);
}

// Uniform in [low, high) from one 32-bit output of the engine, in single precision.
float uniform(std::mt19937& rng, float low, float high) {
    float u = static_cast<float>(rng()) * 0x1p-32f;
    if (u >= 1.0f) u = std::nextafter(1.0f, 0.0f);  // a float can round up to exactly 1
    return low + u * (high - low);
}

void draw_indicator(const Texture& texture, int x, int y) {
    DrawTexturePro(texture, whole(texture),
                   {static_cast<float>(x), static_cast<float>(y), INDICATOR_SIZE, INDICATOR_SIZE},
                   {INDICATOR_SIZE / 2.0f, INDICATOR_SIZE / 2.0f}, 0.0f, WHITE);
}

}  // namespace

Court::Court(physics::World& world, Pictures pictures) : world_id(&world) {
    {
        std::random_device device;
        rng.seed(device());
    }

    // Ground: its top face is the sand, y = 0, from x = -30 to 30.
    ground_id = create_body(world, b2_staticBody, {0.0f, -5.0f});
    ground_shape_id = world.create_box(ground_id, 30.0f, 5.0f, {.enable_hit_events = true});

    // Ball
    ball_id = create_body(world, b2_dynamicBody, BALL_START);
    ball_shape_id = world.create_circle(
        ball_id, {0.0f, 0.0f}, BALL_RADIUS,
        {.density = 1.0f, .friction = 0.3f, .restitution = 0.6f, .enable_hit_events = true});
    ball_id->SetLinearVelocity(BALL_THROW);

    // Walls. The centre one stops only the players (category 2).
    create_wall(world, 0.0f, {.friction = 0.3f, .mask_bits = 0x0002});
    b2Body* left_wall = create_wall(world, -20.5f, {.friction = 0.3f});
    b2Body* right_wall = create_wall(world, 20.5f, {.friction = 0.3f});

    // Net post, weightless, on a spring hinge at the foot of the net.
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.gravityScale = 0.0f;
        def.position = {0.0f, 3.0f};
        net_id = world.create_body(def);
        world.create_box(net_id, 0.1f, 3.0f, {.friction = 0.3f, .restitution = 0.5f});
        world.create_spring_joint(ground_id, net_id, {0.0f, 0.0f}, NET_HINGE);
    }

    // Bunting: 40 links of 1 m between the side walls' inner faces, hinged and braked at every
    // joint.
    {
        const physics::ShapeDef link_shape{.density = 0.5f};
        b2Body* previous = left_wall;
        for (int k = 0; k < FLAG_COUNT; ++k) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = {static_cast<float>(k) - 19.5f, FLAG_HEIGHT};
            def.linearDamping = 0.1f;
            def.angularDamping = 0.1f;
            b2Body* link = world.create_body(def);
            world.create_box(link, 0.5f, 0.125f, link_shape);
            world.create_brake_joint(previous, link, {static_cast<float>(k) - 20.0f, FLAG_HEIGHT},
                                     BUNTING_BRAKE_TORQUE);
            flag_ids[k] = link;
            previous = link;
        }
        world.create_brake_joint(previous, right_wall, {20.0f, FLAG_HEIGHT}, BUNTING_BRAKE_TORQUE);
    }

    if (pictures == Pictures::None) return;
    ball_texture = LoadTexture(picture_path("ball.png").c_str());
    flag_texture = LoadTexture(picture_path("flag.png").c_str());
    juice_texture = LoadTexture(picture_path("juice.png").c_str());
    plank_texture = LoadTexture(picture_path("vert_plank.png").c_str());
    ground_texture = LoadTexture(picture_path("ground.png").c_str());
    background_texture = LoadTexture(picture_path("background.png").c_str());
    tower_texture = LoadTexture(picture_path("tower.png").c_str());
}

Court::~Court() {
    UnloadTexture(ball_texture);
    UnloadTexture(flag_texture);
    UnloadTexture(juice_texture);
    UnloadTexture(plank_texture);
    UnloadTexture(ground_texture);
    UnloadTexture(background_texture);
    UnloadTexture(tower_texture);
}

void Court::draw() const {
    draw_background();
    draw_ground();
    draw_towers();
    draw_ball();
    for (const b2Body* link : flag_ids) draw_flag(link->GetTransform(), flag_texture);
    draw_net();
}

void Court::draw_background() const {
    DrawTexturePro(background_texture, whole(background_texture), {0.0f, -375.0f, 1500.0f, 750.0f},
                   {750.0f, 375.0f}, 0.0f, WHITE);
}

void Court::draw_ground() const {
    draw_on_body(ground_id, ground_texture, 1500.0f, 250.0f);
}

void Court::draw_towers() const {
    Rectangle mirrored = whole(tower_texture);
    mirrored.width = -mirrored.width;
    DrawTexturePro(tower_texture, whole(tower_texture), {-600.0f, -700.0f, 100.0f, 700.0f},
                   {0.0f, 0.0f}, 0.0f, WHITE);
    DrawTexturePro(tower_texture, mirrored, {500.0f, -700.0f, 100.0f, 700.0f}, {0.0f, 0.0f}, 0.0f,
                   WHITE);
}

void Court::draw_ball() const {
    draw_on_body(ball_id, ball_texture, 25.0f, 25.0f);
}

void Court::draw_net() const {
    draw_on_body(net_id, plank_texture, 12.5f, 156.25f);
}

// The flag hangs 0.75 m straight below the link's origin, whatever the link's angle.
void Court::draw_flag(b2Transform transform, const Texture& texture) {
    const float x = PIXELS_PER_METER * transform.p.x;
    const float y = PIXELS_PER_METER * (0.75f - transform.p.y);
    DrawTexturePro(texture, whole(texture), {x, y, 37.5f, 37.5f}, {18.75f, 18.75f},
                   screen_degrees(transform), WHITE);
}

Vector2 Court::get_ball_position() const {
    return to_camera(ball_id->GetTransform().p);
}

void Court::award_point(bool to_left, PointCause cause) {
    if (!rally_live) return;
    ++(to_left ? left_score : right_score);
    events.push_back(RallyEvent::point(to_left, cause));
    rally_live = false;
    reset_time = clock() + SERVE_DELAY;
}

void Court::update() {
    update(world_id->hit_events());
}

void Court::update(std::span<const physics::HitEvent> hits) {
    events.clear();
    for (const physics::HitEvent& hit : hits) {
        if (!hit.involves(ball_shape_id)) continue;
        if (hit.involves(ground_shape_id)) {
            events.push_back(RallyEvent::landing(hit.point.x, hit.approach_speed));
            // Not a number passes neither test and awards nothing.
            if (hit.point.x < 0.0f) {
                award_point(false, PointCause::landing);
            } else if (hit.point.x >= 0.0f) {
                award_point(true, PointCause::landing);
            }
        }
        if (hit.involves(left_shape_id)) {
            events.push_back(RallyEvent::touch(true, hit.approach_speed));
            --left_touches;
            right_touches = TOUCHES;
        }
        if (hit.involves(right_shape_id)) {
            events.push_back(RallyEvent::touch(false, hit.approach_speed));
            --right_touches;
            left_touches = TOUCHES;
        }
    }
    // After all the frame's events, so that a landing in the same frame decides the point.
    if (left_touches < 0) {
        award_point(false, PointCause::fourth_touch);
    } else if (right_touches < 0) {
        award_point(true, PointCause::fourth_touch);
    }
    if (clock() > reset_time) reset_court();
}

void Court::reset_court() {
    const float speed = serve_to_left ? -SERVE_SPEED : SERVE_SPEED;
    const float x = uniform(rng, -1.0f, 1.0f);
    const float y = SERVE_HEIGHT + uniform(rng, -3.0f, 3.0f);
    ball_id->SetTransform({x, y}, 0.0f);
    ball_id->SetLinearVelocity({speed, 0.0f});
    ball_id->SetAngularVelocity(0.0f);
    ball_id->SetAwake(true);
    serve_to_left = !serve_to_left;
    left_touches = TOUCHES;
    right_touches = TOUCHES;
    reset_time = DBL_MAX;
    rally_live = true;
}

void Court::draw_ui(int width, int height) const {
    const std::string text = std::to_string(left_score) + " : " + std::to_string(right_score);
    const int text_width = MeasureText(text.c_str(), SCORE_FONT_SIZE);
    DrawText(text.c_str(), width / 2 - text_width / 2, SCORE_TOP, SCORE_FONT_SIZE, WHITE);

    // Each side shows the touches it has used, filling from the bottom row up.
    const int middle = height / 2;
    const int rows[] = {middle - INDICATOR_STEP, middle, middle + INDICATOR_STEP};
    const int columns[] = {INDICATOR_MARGIN, width - INDICATOR_MARGIN};
    const std::int32_t touches_left[] = {left_touches, right_touches};
    for (int side = 0; side < 2; ++side) {
        for (int row = 0; row < 3; ++row) {
            if (touches_left[side] < row + 1)
                draw_indicator(juice_texture, columns[side], rows[row]);
        }
    }
}
