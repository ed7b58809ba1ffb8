/*
 * Builds the playing field in a Box2D world, referees the rally from the hits Box2D reports, and
 * draws it all with raylib in camera space. The constructor makes the bodies and keeps the handles
 * that the later calls need. After a physics step, update() turns the ball's hits into events,
 * counts touches, lets award_point() score, and calls reset_court() once the serve is due.
 * rally_live and reset_time tie these together: a point closes the rally and sets the timer, a
 * serve reopens the one and disarms the other.
 */
#include "sandlark/game/court.h"

#include <cmath>
#include <string>

namespace {

const b2Vec2 BALL_START{-5.0f, 6.5f};
const b2Vec2 BALL_THROW{5.0f, 20.0f};  // metres per second
constexpr float BALL_RADIUS = 0.5f;
constexpr float WALL_HALF_HEIGHT = 30.0f;
constexpr float FLAG_HEIGHT = 25.0f;  // where the bunting hangs

// The counters run down from here and lose only below zero: 3, 2, 1, 0 are allowed, and the fourth
// touch in a row makes -1.
constexpr std::int32_t TOUCHES = 3;  // per possession
constexpr double SERVE_DELAY = 1.5;  // seconds from a point to the next serve
constexpr float SERVE_SPEED = 4.0f;  // metres per second, horizontal
constexpr float SERVE_HEIGHT = 12.0f;

constexpr int SCORE_FONT_SIZE = 30;
constexpr int SCORE_TOP = 10;
constexpr int INDICATOR_MARGIN = 25;  // from the side edges to the indicators' centres
constexpr int INDICATOR_STEP = 35;    // between rows
constexpr float INDICATOR_SIZE = 30.0f;

constexpr float NET_HINGE_HERTZ = 1.0f;
constexpr float NET_HINGE_DAMPING = 0.5f;
constexpr float BUNTING_HERTZ = 2.0f;
constexpr float BUNTING_DAMPING = 0.7f;
constexpr float BUNTING_BRAKE_TORQUE = 200.0f;  // newton metres, at every joint

constexpr std::uint64_t PLAYER_CATEGORY = 0x0002;  // the only one the centre wall stops

b2BodyId create_body(b2WorldId world, b2BodyType type, b2Vec2 position) {
    b2BodyDef def = b2DefaultBodyDef();
    def.type = type;
    def.position = position;
    return b2CreateBody(world, &def);
}

b2ShapeDef shape_def(float friction) {
    b2ShapeDef def = b2DefaultShapeDef();
    def.material.friction = friction;
    return def;
}

// A wall: a static box 1 m thick and 60 m tall standing on the floor.
b2BodyId create_wall(b2WorldId world, float x, const b2ShapeDef& shape) {
    // Centred at half its height, so that its foot is at y = 0.
    const b2BodyId wall = create_body(world, b2_staticBody, {x, WALL_HALF_HEIGHT});
    const b2Polygon box = b2MakeBox(0.5f, WALL_HALF_HEIGHT);
    b2CreatePolygonShape(wall, &shape, &box);
    return wall;
}

// Joins a and b with the joint definition at a world point, taken into each body's frame.
void join(b2WorldId world, b2RevoluteJointDef def, b2BodyId a, b2BodyId b, b2Vec2 anchor) {
    // The definition is a copy, so a caller can reuse one template for many joints. The anchors
    // come from the bodies' current poses, so both must already stand where they are to be joined.
    def.bodyIdA = a;
    def.bodyIdB = b;
    def.localAnchorA = b2Body_GetLocalPoint(a, anchor);
    def.localAnchorB = b2Body_GetLocalPoint(b, anchor);
    b2CreateRevoluteJoint(world, &def);
}

// A body's angle as the renderer wants it: degrees, clockwise on screen.
float screen_degrees(const b2Transform& transform) {
    constexpr float pi = 3.14159274f;
    // Box2D's angles grow counterclockwise with y up, hence the minus: a quarter turn to the left
    // (s = 1, c = 0) becomes -90.
    return std::atan2(transform.q.s, transform.q.c) * -180.0f / pi;
}

Rectangle whole(const Texture& texture) {
    return {0.0f, 0.0f, static_cast<float>(texture.width), static_cast<float>(texture.height)};
}

// One picture centred on a body and turning with it.
void draw_on_body(b2BodyId body, const Texture& texture, float width, float height) {
    const b2Transform transform = b2Body_GetTransform(body);
    const Vector2 at = to_camera(transform.p);
    // With half the size as origin, the destination's x, y is the picture's centre and also its
    // pivot.
    DrawTexturePro(texture, whole(texture), {at.x, at.y, width, height},
                   {width / 2.0f, height / 2.0f}, screen_degrees(transform), WHITE);
}

// Uniform in [low, high) from one 32-bit output of the engine, in single precision.
float uniform(std::mt19937& rng, float low, float high) {
    // Scales the 32-bit output to 0..1: 2^31 gives 0.5, which for -3 to 3 is 0. The largest
    // outputs round up to 2^32 as floats and would give exactly 1, hence the next line.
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

// Order matters here: the net hinges on the ground and the bunting hangs between the side walls,
// so those bodies come first.
Court::Court(b2WorldId world_id, Pictures pictures) : world_id(world_id) {
    {
        std::random_device device;
        rng.seed(device());
    }
    const b2WorldId world = world_id;

    // Ground: its top face is the sand, y = 0, from x = -30 to 30.
    ground_id = create_body(world, b2_staticBody, {0.0f, -5.0f});
    {
        const b2Polygon box = b2MakeBox(30.0f, 5.0f);
        b2ShapeDef def = b2DefaultShapeDef();
        // update() learns of landings and touches only through hit events. Box2D reports a hit
        // only above the world's speed threshold, so a ball that merely rolls on the sand lands no
        // more.
        def.enableHitEvents = true;
        ground_shape_id = b2CreatePolygonShape(ground_id, &def, &box);
    }

    // Ball
    ball_id = create_body(world, b2_dynamicBody, BALL_START);
    {
        const b2Circle circle{{0.0f, 0.0f}, BALL_RADIUS};
        b2ShapeDef def = shape_def(0.3f);
        def.material.restitution = 0.6f;
        def.density = 1.0f;
        def.enableHitEvents = true;
        ball_shape_id = b2CreateCircleShape(ball_id, &def, &circle);
    }
    b2Body_SetLinearVelocity(ball_id, BALL_THROW);

    // Walls. The centre one stops only the players (category 2).
    {
        b2ShapeDef centre = shape_def(0.3f);
        // Box2D lets two shapes collide only if each one's mask accepts the other's category. The
        // ball, the net and the bunting keep the default category, so they pass through this wall,
        // although the net stands inside it.
        centre.filter.maskBits = PLAYER_CATEGORY;
        create_wall(world, 0.0f, centre);
    }
    // Half a metre thick on either side of 20.5, so the inner faces are at -20 and 20, where the
    // bunting is tied.
    const b2BodyId left_wall = create_wall(world, -20.5f, shape_def(0.3f));
    const b2BodyId right_wall = create_wall(world, 20.5f, shape_def(0.3f));

    // Net post, weightless, on a spring hinge at the foot of the net.
    {
        b2BodyDef def = b2DefaultBodyDef();
        def.type = b2_dynamicBody;
        // Without weight the soft hinge spring has only the ball's knocks to undo, and the post
        // comes back upright instead of sagging over.
        def.gravityScale = 0.0f;
        // The middle of a post 6 m tall, so its foot meets the hinge at the origin.
        def.position = {0.0f, 3.0f};
        net_id = b2CreateBody(world, &def);
        const b2Polygon box = b2MakeBox(0.1f, 3.0f);
        b2ShapeDef shape = shape_def(0.3f);
        shape.material.restitution = 0.5f;
        b2CreatePolygonShape(net_id, &shape, &box);
        b2RevoluteJointDef hinge = b2DefaultRevoluteJointDef();
        hinge.enableSpring = true;
        hinge.targetAngle = 0.0f;
        hinge.hertz = NET_HINGE_HERTZ;
        hinge.dampingRatio = NET_HINGE_DAMPING;
        hinge.enableMotor = false;
        hinge.maxMotorTorque = 0.0f;
        join(world, hinge, ground_id, net_id, {0.0f, 0.0f});
    }

    // Bunting: 40 links of 1 m between the side walls' inner faces, sprung back to a straight
    // line and braked at every joint.
    {
        const b2Polygon box = b2MakeBox(0.5f, 0.125f);
        b2ShapeDef shape = b2DefaultShapeDef();
        shape.density = 0.5f;
        b2RevoluteJointDef joint = b2DefaultRevoluteJointDef();
        joint.enableSpring = true;
        joint.hertz = BUNTING_HERTZ;
        joint.dampingRatio = BUNTING_DAMPING;
        // The motor's speed stays at its default of zero, so it works as friction: it resists
        // turning with at most the torque below.
        joint.enableMotor = true;
        joint.maxMotorTorque = BUNTING_BRAKE_TORQUE;
        // Each link is joined to the one before it, and the first to the left wall.
        b2BodyId previous = left_wall;
        for (int k = 0; k < FLAG_COUNT; ++k) {
            b2BodyDef def = b2DefaultBodyDef();
            def.type = b2_dynamicBody;
            // Link 0 is centred at -19.5 and hinged at its left end, -20; link 39 is centred at
            // 19.5, and its free end at 20 goes to the right wall after the loop.
            def.position = {static_cast<float>(k) - 19.5f, FLAG_HEIGHT};
            def.linearDamping = 0.1f;
            def.angularDamping = 0.1f;
            const b2BodyId link = b2CreateBody(world, &def);
            b2CreatePolygonShape(link, &shape, &box);
            join(world, joint, previous, link, {static_cast<float>(k) - 20.0f, FLAG_HEIGHT});
            flag_ids[k] = link;
            previous = link;
        }
        join(world, joint, previous, right_wall, {20.0f, FLAG_HEIGHT});
    }

    // Loading textures needs raylib's window and graphics context; a match without pictures has
    // its full physics by now and needs neither.
    if (pictures == Pictures::None) return;
    ball_texture = LoadTexture(picture_path("ball.png").c_str());
    flag_texture = LoadTexture(picture_path("flag.png").c_str());
    juice_texture = LoadTexture(picture_path("juice.png").c_str());
    plank_texture = LoadTexture(picture_path("vert_plank.png").c_str());
    ground_texture = LoadTexture(picture_path("ground.png").c_str());
    background_texture = LoadTexture(picture_path("background.png").c_str());
    tower_texture = LoadTexture(picture_path("tower.png").c_str());
}

// Unloading needs the graphics context too, so a court with pictures must go before the window
// closes.
Court::~Court() {
    UnloadTexture(ball_texture);
    UnloadTexture(flag_texture);
    UnloadTexture(juice_texture);
    UnloadTexture(plank_texture);
    UnloadTexture(ground_texture);
    UnloadTexture(background_texture);
    UnloadTexture(tower_texture);
}

// Painted from back to front, so later pictures cover earlier ones.
void Court::draw() const {
    draw_background();
    draw_ground();
    draw_towers();
    draw_ball();
    for (const b2BodyId link : flag_ids) draw_flag(b2Body_GetTransform(link), flag_texture);
    draw_net();
}

void Court::draw_background() const {
    // Spans x from -750 to 750 and y from -750 to 0: 60 m wide, 30 m high, standing on the sand.
    DrawTexturePro(background_texture, whole(background_texture), {0.0f, -375.0f, 1500.0f, 750.0f},
                   {750.0f, 375.0f}, 0.0f, WHITE);
}

void Court::draw_ground() const {
    draw_on_body(ground_id, ground_texture, 1500.0f, 250.0f);
}

void Court::draw_towers() const {
    Rectangle mirrored = whole(tower_texture);
    // raylib flips a picture whose source width is negative, so one texture serves both towers.
    mirrored.width = -mirrored.width;
    // These are placed by their top left corner. The inner edges at -500 and 500 pixels are 20 m
    // out, level with the walls' inner faces.
    DrawTexturePro(tower_texture, whole(tower_texture), {-600.0f, -700.0f, 100.0f, 700.0f},
                   {0.0f, 0.0f}, 0.0f, WHITE);
    DrawTexturePro(tower_texture, mirrored, {500.0f, -700.0f, 100.0f, 700.0f}, {0.0f, 0.0f}, 0.0f,
                   WHITE);
}

void Court::draw_ball() const {
    draw_on_body(ball_id, ball_texture, 25.0f, 25.0f);
}

void Court::draw_net() const {
    // 0.5 m by 6.25 m, a little larger than the 0.2 m by 6 m body that the ball hits.
    draw_on_body(net_id, plank_texture, 12.5f, 156.25f);
}

// The flag hangs 0.75 m straight below the link's origin, whatever the link's angle.
void Court::draw_flag(b2Transform transform, const Texture& texture) {
    const float x = PIXELS_PER_METER * transform.p.x;
    // The same flip as to_camera() with 0.75 m taken off the height: a link at 25 m gives -606.25,
    // which is 24.25 m up.
    const float y = PIXELS_PER_METER * (0.75f - transform.p.y);
    DrawTexturePro(texture, whole(texture), {x, y, 37.5f, 37.5f}, {18.75f, 18.75f},
                   screen_degrees(transform), WHITE);
}

Vector2 Court::get_ball_position() const {
    return to_camera(b2Body_GetTransform(ball_id).p);
}

void Court::award_point(bool to_left, PointCause cause) {
    // A rally yields one point at most. Later bounces, and a touch count that stays below zero
    // until the serve, stop here.
    if (!rally_live) return;
    ++(to_left ? left_score : right_score);
    events.push_back(RallyEvent::point(to_left, cause));
    rally_live = false;
    reset_time = clock() + SERVE_DELAY;
}

bool Court::compare_shape_ids(const b2ShapeId& a, const b2ShapeId& b) {
    // Box2D's handles are plain structs without ==. The generation tells a shape from an earlier
    // one that had the same slot.
    return a.index1 == b.index1 && a.world0 == b.world0 && a.generation == b.generation;
}

bool hit_involves(const b2ContactHitEvent& hit, const b2ShapeId& shape) {
    // The shape sought may be on either side of the pair, so both are tried.
    return Court::compare_shape_ids(shape, hit.shapeIdA) ||
           Court::compare_shape_ids(shape, hit.shapeIdB);
}

void Court::update() {
    // These are the last step's hits. Call this once after each step: a second call would count
    // the same touches again.
    const b2ContactEvents contact_events = b2World_GetContactEvents(world_id);
    update({contact_events.hitEvents, static_cast<std::size_t>(contact_events.hitCount)});
}

void Court::update(std::span<const b2ContactHitEvent> hits) {
    events.clear();
    for (const b2ContactHitEvent& hit : hits) {
        if (!hit_involves(hit, ball_shape_id)) continue;
        if (hit_involves(hit, ground_shape_id)) {
            // Recorded even when the rally is over, though such a landing scores nothing.
            events.push_back(RallyEvent::landing(hit.point.x, hit.approachSpeed));
            // Not a number passes neither test and awards nothing.
            if (hit.point.x < 0.0f) {
                // Down on the left half, so the right side scores; x = 0 exactly counts as the
                // right half.
                award_point(false, PointCause::landing);
            } else if (hit.point.x >= 0.0f) {
                award_point(true, PointCause::landing);
            }
        }
        if (hit_involves(hit, left_shape_id)) {
            events.push_back(RallyEvent::touch(true, hit.approachSpeed));
            --left_touches;
            // A touch by one side ends the other's possession and gives it back its full count.
            right_touches = TOUCHES;
        }
        if (hit_involves(hit, right_shape_id)) {
            events.push_back(RallyEvent::touch(false, hit.approachSpeed));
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
    // After a point at 10 s, this serves in the first frame whose clock is past 11.5 s. With no
    // serve due, reset_time is DBL_MAX and the test fails.
    if (clock() > reset_time) reset_court();
}

void Court::reset_court() {
    const float speed = serve_to_left ? -SERVE_SPEED : SERVE_SPEED;
    // x is drawn before y; swapping the two would change the serves that a given seed produces.
    const float x = uniform(rng, -1.0f, 1.0f);
    const float y = SERVE_HEIGHT + uniform(rng, -3.0f, 3.0f);
    const b2CosSin unturned = b2ComputeCosSin(0.0f);
    b2Body_SetTransform(ball_id, {x, y}, {unturned.cosine, unturned.sine});
    b2Body_SetLinearVelocity(ball_id, {speed, 0.0f});
    // Setting the pose and velocity leaves the spin alone, so the last rally's would carry over
    // into the serve.
    b2Body_SetAngularVelocity(ball_id, 0.0f);
    // Box2D does not move sleeping bodies, and a ball at rest may have fallen asleep.
    b2Body_SetAwake(ball_id, true);
    // Serves alternate whoever won the point.
    serve_to_left = !serve_to_left;
    left_touches = TOUCHES;
    right_touches = TOUCHES;
    // Disarms the timer; otherwise the ball would be served again in the next frame.
    reset_time = DBL_MAX;
    rally_live = true;
}

void Court::draw_ui(int width, int height) const {
    const std::string text = std::to_string(left_score) + " : " + std::to_string(right_score);
    const int text_width = MeasureText(text.c_str(), SCORE_FONT_SIZE);
    DrawText(text.c_str(), width / 2 - text_width / 2, SCORE_TOP, SCORE_FONT_SIZE, WHITE);

    // Each side shows the touches it has used, filling from the bottom row up.
    const int middle = height / 2;
    // Top to bottom: for a height of 720 these are 325, 360 and 395.
    const int rows[] = {middle - INDICATOR_STEP, middle, middle + INDICATOR_STEP};
    const int columns[] = {INDICATOR_MARGIN, width - INDICATOR_MARGIN};
    const std::int32_t touches_left[] = {left_touches, right_touches};
    for (int side = 0; side < 2; ++side) {
        for (int row = 0; row < 3; ++row) {
            // With 2 touches left only the bottom row passes (2 < 3); with 0 or fewer all three
            // do.
            if (touches_left[side] < row + 1)
                draw_indicator(juice_texture, columns[side], rows[row]);
        }
    }
}
