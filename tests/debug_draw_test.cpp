/*
 * Checks the physics debug outlines by drawing them off screen and reading single pixels back. The
 * early tests call the colour conversion and the draw callbacks directly with hand-made shapes and
 * compare chosen pixels. The last test draws a whole match's outlines once, then each picture
 * alone through the same camera, and compares the two inside small regions. Camera space is 25
 * pixels per metre with y pointing down, so a point at (1, 2) metres is at (25, -50) before the
 * camera's offset, target and zoom apply.
 */
#include "sandlark/game/debug_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "offscreen.h"
#include "sandlark/game/match.h"

namespace {

// The same colour twice: ORANGE_HEX goes into the callbacks and ORANGE is expected back from the
// target. The comparison is exact, so the two must change together and the callbacks must draw
// opaquely.
constexpr Color ORANGE{255, 128, 0, 255};
const auto ORANGE_HEX = static_cast<b2HexColor>(0xFF8000);

TEST(ConvertColor, SplitsTheChannelsAndTruncatesAlpha) {
    const struct {
        std::uint32_t color;
        float alpha;
        Color expected;
    } cases[] = {
        {0xFF8000, 0.5f, {255, 128, 0, 127}},
        {0x123456, 1.0f, {0x12, 0x34, 0x56, 255}},
        {0xABCDEF, 0.0f, {0xAB, 0xCD, 0xEF, 0}},
        {0xFF8000, 2.0f, {255, 128, 0, 255}},  // clamped
        {0xFF8000, -1.0f, {255, 128, 0, 0}},
        {0xFF8000, std::numeric_limits<float>::quiet_NaN(), {255, 128, 0, 0}},
    };
    // Truncation shows in the first row: 0.5 * 255 = 127.5 becomes 127, where rounding would give
    // 128. The NaN row must come out as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(convert_color(static_cast<b2HexColor>(c.color), c.alpha), c.expected);
    }
}

// Everything drawn through a camera into a 1280 x 720 render texture.
class Outlines : public OffscreenTest<1280, 720> {
  protected:
    // Hides the base class's render, so the inner call is qualified with OffscreenTest;
    // unqualified, it would not reach the base version. The camera mode is opened and closed
    // around the drawing, so no camera carries over into the next render.
    template <typename Draw>
    static Pixels render(const Camera2D& camera, Draw draw) {
        return OffscreenTest::render([&] {
            BeginMode2D(camera);
            draw();
            EndMode2D();
        });
    }
};

struct Point {
    int x, y;
};

// Lit within one pixel: SDL lights line ends and may sit a pixel off.
bool lit_near(const Pixels& pixels, Point p, Color color) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (pixels.at(p.x + dx, p.y + dy) == color) return true;
        }
    }
    return false;
}

// The four callbacks' edge cases, each drawn with the camera centred on the expected centre so
// that camera-space point (tx, ty) + (dx, dy) lands on pixel (50 + dx, 50 + dy).
TEST_F(Outlines, CallbacksDrawWhatTheyAreGiven) {
    const b2Vec2 square[] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    const b2Transform identity = b2Transform_identity;
    const b2Transform circle_at{{1.0f, 2.0f}, b2Rot_identity};
    const b2Transform turned_circle{{1.0f, 2.0f}, b2MakeRot(B2_PI / 2.0f)};
    const struct {
        const char* name;
        Vector2 centre;  // camera space
        // A plain function pointer, so the lambdas below cannot capture anything; the shapes they
        // draw arrive as parameters, and each lambda names only the one it needs.
        void (*draw)(const b2Vec2*, const b2Transform&, const b2Transform&, const b2Transform&);
        std::vector<Point> lit;
        std::vector<Point> dark;
    } cases[] = {
        {"square: the closed strip through (-12.5, 12.5), (12.5, 12.5), (12.5, -12.5), (-12.5, "
         "-12.5)",
         {0.0f, 0.0f},
         [](const b2Vec2* v, const b2Transform& t, const b2Transform&, const b2Transform&) {
             // The radius of 0.3 must not widen the outline: it would push the right edge out by
             // 7.5 pixels, from about 62 to 70. Lit (37, 50) lies on the closing edge from the
             // last vertex to the first, and the dark points rule out a fill and a diagonal.
             dd_solid_polygon(t, v, 4, 0.3f, ORANGE_HEX, nullptr);
         },
         {{50, 62}, {62, 50}, {50, 37}, {37, 50}, {38, 62}, {62, 38}},
         {{50, 50}, {45, 55}, {55, 45}}},
        {"circle at (1, 2): outline of radius 12.5 around (25, -50), radius line to (37, -50)",
         {25.0f, -50.0f},
         [](const b2Vec2*, const b2Transform&, const b2Transform& c, const b2Transform&) {
             dd_solid_circle(c, 0.5f, ORANGE_HEX, nullptr);
         },
         {{50, 50}, {56, 50}, {62, 50}, {50, 37}, {38, 50}, {50, 62}},
         {{44, 50}, {50, 44}, {65, 50}}},
        {"circle turned a quarter: the radius line points up",
         {25.0f, -50.0f},
         [](const b2Vec2*, const b2Transform&, const b2Transform&, const b2Transform& c) {
             // Box2D's quarter turn is counterclockwise with y up, so on the target the line runs
             // from (50, 50) to about (50, 38). Dark (56, 50) is where the unturned line ran.
             dd_solid_circle(c, 0.5f, ORANGE_HEX, nullptr);
         },
         {{50, 50}, {50, 44}, {50, 38}},
         {{56, 50}, {44, 50}}},
        {"point at (-0.1, 0.1), size 5: a disc of radius 5 around (-2, -2)",
         {-2.0f, -2.0f},
         [](const b2Vec2*, const b2Transform&, const b2Transform&, const b2Transform&) {
             // The position becomes (-2.5, 2.5 upwards), that is (-2.5, -2.5) in camera space, and
             // is truncated towards zero to (-2, -2). The size is already in pixels and is not
             // multiplied by 25.
             dd_draw_point({-0.1f, 0.1f}, 5.0f, ORANGE_HEX, nullptr);
         },
         {{50, 50}, {53, 50}, {47, 50}, {50, 53}, {50, 47}},
         {{57, 50}, {43, 50}, {50, 57}, {50, 43}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Camera2D camera{.offset = {50, 50}, .target = c.centre, .rotation = 0, .zoom = 1};
        const Pixels pixels =
            render(camera, [&] { c.draw(square, identity, circle_at, turned_circle); });
        for (const Point p : c.lit) {
            SCOPED_TRACE("lit " + std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_TRUE(lit_near(pixels, p, ORANGE));
        }
        // Dark points get no one-pixel slack, so they must be chosen at least two pixels away from
        // anything drawn.
        for (const Point p : c.dark) {
            SCOPED_TRACE("dark " + std::to_string(p.x) + ", " + std::to_string(p.y));
            EXPECT_EQ(pixels.at(p.x, p.y), CLEAR);
        }
    }
}

TEST_F(Outlines, PolygonUsesAtMostEightVertices) {
    // A ninth vertex far away would draw a long line across the target.
    const b2Vec2 nine[] = {{-0.5f, -0.5f}, {0.0f, -0.6f}, {0.5f, -0.5f}, {0.6f, 0.0f}, {0.5f, 0.5f},
                           {0.0f, 0.6f},   {-0.5f, 0.5f}, {-0.6f, 0.0f}, {20.0f, 0.0f}};
    // The ninth vertex is 500 pixels right of centre, at (550, 50). An edge to it from the eighth,
    // at (35, 50), would run straight through (100, 50). Lit (65, 50) is the fourth vertex and
    // shows that the polygon is cut short rather than dropped.
    const b2Transform identity = b2Transform_identity;
    const Camera2D camera{.offset = {50, 50}, .target = {0, 0}, .rotation = 0, .zoom = 1};
    const Pixels pixels =
        render(camera, [&] { dd_solid_polygon(identity, nine, 9, 0, ORANGE_HEX, nullptr); });
    EXPECT_TRUE(lit_near(pixels, {65, 50}, ORANGE));
    EXPECT_EQ(pixels.at(100, 50), CLEAR);
}

// Box2D's debug colours for static and for awake dynamic bodies.
const Color STATIC_OUTLINE = convert_color(b2_colorPaleGreen, 1.0f);
const Color DYNAMIC_OUTLINE = convert_color(b2_colorPink, 1.0f);

// Inclusive pixel bounds. The defaults are inverted so that the first pixel found replaces all
// four through min and max; right stays -1 when nothing was found.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

// The box around the pixels in a region that satisfy `keep`.
template <typename Keep>
Box bounds(const Pixels& pixels, Box region, Keep keep) {
    Box box;
    for (int y = region.top; y <= region.bottom; ++y) {
        for (int x = region.left; x <= region.right; ++x) {
            if (!keep(pixels.at(x, y))) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// SDL's software renderer (the "dummy" driver of the sanitizer run) rounds the pictures'
// rectangles to whole pixels: one more pixel of slack there.
int renderer_slack() {
    // getenv returns null when the variable is unset, so that is tested before a string is built
    // from it.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::string(driver) == "dummy" ? 1 : 0;
}

void expect_same_box(const Box& outline, const Box& picture, int tolerance) {
    tolerance += renderer_slack();
    // Two empty boxes hold the same default values and would compare as equal, so both must have
    // found something first. A failed ASSERT leaves only this function; the calling test goes on
    // with its next piece.
    ASSERT_FALSE(outline.empty());
    ASSERT_FALSE(picture.empty());
    EXPECT_NEAR(outline.left, picture.left, tolerance);
    EXPECT_NEAR(outline.right, picture.right, tolerance);
    EXPECT_NEAR(outline.top, picture.top, tolerance);
    EXPECT_NEAR(outline.bottom, picture.bottom, tolerance);
}

// The real court and players with their real pictures, the game's camera, and the outlines of
// the world drawn over them: each outline sits on its picture.
TEST_F(Outlines, SitOnTheCourtsAndPlayersPictures) {
    // The test never steps this world, so the poses set here hold for the outlines and for every
    // picture rendered later.
    Match match;
    // A pose that keeps the pieces apart: players in the air, the net post leaning.
    b2Body_SetTransform(match.left.get_body_id(), {-8.0f, 2.0f}, b2Rot_identity);
    b2Body_SetTransform(match.right.get_body_id(), {8.0f, 2.0f}, b2Rot_identity);
    b2Body_SetTransform(match.court.get_net_id(), {0.0f, 3.0f}, b2Rot_identity);
    const Camera2D camera{.offset = {640, 360}, .target = {0, -325}, .rotation = 0, .zoom = 0.95f};
    const Pixels outlines = render(camera, [&] { draw_physics_outlines(match.world.id()); });
    auto is_static = [](Color c) { return c == STATIC_OUTLINE; };
    auto is_dynamic = [](Color c) { return c == DYNAMIC_OUTLINE; };
    auto drawn = [](Color c) { return c != CLEAR; };

    {
        SCOPED_TRACE("the ground's top edge on the sand picture's top edge");
        const Pixels sand = render(camera, [&] { match.court.draw_ground(); });
        // Only the tops are compared, as the region cuts the sand off below. Sand level is at row
        // 360 + 0.95 * 325 = 668.75. Column 600 stops short of the centre wall, whose outline is
        // static too and begins near column 628.
        const Box region{200, 600, 600, 719};
        EXPECT_NEAR(bounds(outlines, region, is_static).top, bounds(sand, region, drawn).top,
                    1 + renderer_slack());
    }
    {
        SCOPED_TRACE("the ball's circle around the ball picture");
        const Pixels ball = render(camera, [&] { match.court.draw_ball(); });
        // Already in camera space, so there is no factor of 25 here: (-125, -162.5) gives pixel
        // (521, 514). The ball's radius is 12.5 * 0.95, about 12 pixels, so 20 each way leaves a
        // margin.
        const Vector2 at = match.court.get_ball_position();
        const int x = static_cast<int>(640 + 0.95f * at.x);
        const int y = static_cast<int>(360 + 0.95f * (at.y + 325));
        const Box region{x - 20, y - 20, x + 20, y + 20};
        // The circle's centre is truncated to whole camera-space pixels, and the ball picture's
        // disc stops half a pixel inside its square: up to two pixels apart.
        expect_same_box(bounds(outlines, region, is_dynamic), bounds(ball, region, drawn), 2);
    }
    {
        SCOPED_TRACE("the net post's outline inside the leaning plank picture");
        const Pixels plank = render(camera, [&] { match.court.draw_net(); });
        const Box region{560, 480, 720, 690};
        // Counted because the loop would also pass if no outline were drawn at all. The 6 m post
        // is about 142 pixels tall, so more than 200 pixels takes both of its long sides.
        int outline_pixels = 0;
        for (int y = region.top; y <= region.bottom; ++y) {
            for (int x = region.left; x <= region.right; ++x) {
                if (!is_dynamic(outlines.at(x, y))) continue;
                ++outline_pixels;
                // ASSERT ends the whole test at the first stray pixel instead of reporting
                // hundreds of them.
                ASSERT_TRUE(plank.at(x, y) != CLEAR)
                    << "outline outside the plank at " << x << ", " << y;
            }
        }
        EXPECT_GT(outline_pixels, 200);
    }
    {
        const Texture flag = LoadTexture("assets/flag.png");
        for (int k = 0; k < FLAG_COUNT; ++k) {
            SCOPED_TRACE("bunting link " + std::to_string(k) + " along its flag's top edge");
            const b2Transform link = b2Body_GetTransform(match.court.get_flag_ids()[k]);
            const Pixels picture = render(camera, [&] { Court::draw_flag(link, flag); });
            // Links are 1 m apart, 23.75 pixels on the target, so their ends lie about 12 pixels
            // from this centre and 5 each way stays clear of them. Link 0, at -19.5 m, gives
            // column 176.
            const int x = static_cast<int>(640 + 0.95f * 25.0f * link.p.x);
            // Away from the links' shared ends, where only this link and this flag are drawn.
            const Box region{x - 5, 40, x + 5, 140};
            const Box outline = bounds(outlines, region, is_dynamic);
            const Box flag_box = bounds(picture, region, drawn);
            ASSERT_FALSE(outline.empty());
            ASSERT_FALSE(flag_box.empty());
            // In these columns the outline shows just the link's upper and lower edges, so their
            // mean is its middle line, near row 75 for a height of 25 m. Dividing by 2.0 keeps the
            // half pixel.
            EXPECT_NEAR(flag_box.top, (outline.top + outline.bottom) / 2.0, 1.5 + renderer_slack());
        }
        UnloadTexture(flag);
    }
    for (const Player* player : {&match.left, &match.right}) {
        SCOPED_TRACE(player == &match.left ? "the left dome on its picture"
                                           : "the right dome on its picture");
        const Pixels dome = render(camera, [&] { player->draw(); });
        const float x = b2Body_GetPosition(player->get_body_id()).x;
        const int centre = static_cast<int>(640 + 0.95f * 25.0f * x);
        // At 8 m either side the domes are centred on columns 450 and 830, far from each other and
        // from the net. Their bodies sit at row 621, and row 640 ends the region above the sand at
        // 668.
        const Box region{centre - 40, 560, centre + 40, 640};
        expect_same_box(bounds(outlines, region, is_dynamic), bounds(dome, region, drawn), 1);
    }
}

}  // namespace
