/*
 * Checks picture loading, the letterbox arithmetic and textured drawing by their results: log
 * lines, rectangles and pixels read back. The first two tests use no fixture; the rest share one
 * offscreen target and one loaded picture, set up once for the suite. A drawing test hands its
 * calls to render as a lambda, then compares single pixels of the returned Pixels with the
 * picture's four colours, or with the background where nothing may appear.
 */
#include "sandlark/renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "offscreen.h"

namespace {

// tests/data/quad.png is 2 x 2 pixels: red, green on top; blue, white below.
constexpr Color RED{255, 0, 0, 255};
constexpr Color GREEN{0, 255, 0, 255};
constexpr Color BLUE{0, 0, 255, 255};
constexpr Color GREY = CLEAR;

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". An empty part would match length + 1 times.
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TextureWithoutWindow, IsEmptyAndLogged) {
    ::testing::internal::CaptureStderr();
    const Texture texture = LoadTexture("tests/data/quad.png");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture.id, 0u);
    EXPECT_EQ(count_of(log, "tests/data/quad.png"), 1);
    UnloadTexture(texture);  // nothing to do, and no crash
}

// The expected rectangles use the smaller of the two scales and split the space left over in half.
// For 1000 x 1000 the scale is min(0.78125, 1.389), so the height is 720 * 0.78125 = 562.5 and y
// is (1000 - 562.5) / 2 = 218.75. The 1 x 1 case shows that nothing is rounded to whole pixels.
TEST(Letterbox, KeepsThePictureWholeAndCentred) {
    const struct {
        int width, height;
        Rectangle expected;
    } cases[] = {
        {1280, 720, {0.0f, 0.0f, 1280.0f, 720.0f}},
        {1920, 1080, {0.0f, 0.0f, 1920.0f, 1080.0f}},
        {1000, 1000, {0.0f, 218.75f, 1000.0f, 562.5f}},
        {2000, 720, {360.0f, 0.0f, 1280.0f, 720.0f}},
        {1, 1, {0.0f, 0.21875f, 1.0f, 0.5625f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Rectangle r = letterbox(c.width, c.height, 1280, 720);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
}

// Drawing into a 100 x 100 render texture.
class Drawing : public OffscreenTest<100, 100> {
  protected:
    static void SetUpTestSuite() {
        // The base goes first: as TextureWithoutWindow shows, a load without a window gives id 0,
        // which would leave the drawing tests without a picture.
        OffscreenTest::SetUpTestSuite();
        quad = LoadTexture("tests/data/quad.png");
    }
    static void TearDownTestSuite() {
        // Released before the base tears down, the reverse of the set-up order.
        UnloadTexture(quad);
        OffscreenTest::TearDownTestSuite();
    }

    // Static because GoogleTest builds a new fixture object for each test while the picture is
    // loaded once for the suite; a single test must not unload it.
    static inline Texture quad;
};

TEST_F(Drawing, LoadsPicturesWithTheirSize) {
    EXPECT_NE(quad.id, 0u);
    EXPECT_EQ(quad.width, 2);
    EXPECT_EQ(quad.height, 2);
    EXPECT_EQ(target.texture.width, 100);
}

TEST_F(Drawing, BadFilesGiveTheEmptyTextureAndOneLogLine) {
    const std::string empty_file = ::testing::TempDir() + "empty.png";
    // Opening and closing the stream leaves a file of zero bytes, so a file that exists but holds
    // no data is tried as well as a missing one.
    std::ofstream(empty_file).close();
    for (const std::string& path :
         {std::string("tests/data/missing.png"), std::string("tests/data/not_a_png.png"),
          std::string("tests/data/truncated.png"), empty_file}) {
        SCOPED_TRACE(path);
        ::testing::internal::CaptureStderr();
        const Texture texture = LoadTexture(path.c_str());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture.id, 0u);
        EXPECT_EQ(texture.width, 0);
        EXPECT_EQ(count_of(log, path), 1);
        EXPECT_EQ(count_of(log, "\n"), 1);

        // Asked for again (both players load the same picture): still empty, not named again.
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LoadTexture(path.c_str()).id, 0u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(Drawing, EmptyTextureDrawsAndUnloadsAsNothing) {
    const Pixels pixels = render([] {
        DrawTexturePro(Texture{}, {0, 0, 2, 2}, {0, 0, 100, 100}, {0, 0}, 0.0f, WHITE);
    });
    EXPECT_EQ(pixels.at(50, 50), GREY);
    UnloadTexture(Texture{});
}

struct Sample {
    int x, y;
    Color color;
};

struct DrawCase {
    const char* name;
    Rectangle source;
    Rectangle dest;
    Vector2 origin;
    float rotation;
    std::vector<Sample> samples;
};

// Samples stay at least 5 pixels from the picture's edges and from the lines between its colours.
// In the quarter turn the pivot is (50, 50), and red's sample lies at (-15, -15) from it before
// turning. With y pointing down, a clockwise turn takes (x, y) to (-y, x), here (15, -15), which
// is pixel (65, 35).
TEST_F(Drawing, DrawTextureProPlacesMirrorsAndTurns) {
    const DrawCase cases[] = {
        {"plain",
         {0, 0, 2, 2},
         {10, 10, 40, 40},
         {0, 0},
         0.0f,
         {{15, 15, RED}, {45, 15, GREEN}, {15, 45, BLUE}, {45, 45, WHITE}, {55, 55, GREY}}},
        {"origin moves the picture",
         {0, 0, 2, 2},
         {50, 50, 40, 40},
         {20, 20},
         0.0f,
         {{35, 35, RED}, {65, 35, GREEN}, {35, 65, BLUE}, {65, 65, WHITE}, {75, 75, GREY}}},
        {"negative width mirrors",
         {0, 0, -2, 2},
         {10, 10, 40, 40},
         {0, 0},
         0.0f,
         {{15, 15, GREEN}, {45, 15, RED}, {15, 45, WHITE}, {45, 45, BLUE}}},
        {"negative height turns upside down",
         {0, 0, 2, -2},
         {10, 10, 40, 40},
         {0, 0},
         0.0f,
         {{15, 15, BLUE}, {45, 15, WHITE}, {15, 45, RED}, {45, 45, GREEN}}},
        {"90 degrees turn clockwise about the origin",
         {0, 0, 2, 2},
         {50, 50, 40, 40},
         {20, 20},
         90.0f,
         {{65, 35, RED}, {65, 65, GREEN}, {35, 35, BLUE}, {35, 65, WHITE}}},
        {"stretched to any size",
         {0, 0, 2, 2},
         {0, 0, 100, 20},
         {0, 0},
         0.0f,
         {{10, 5, RED}, {90, 5, GREEN}, {10, 15, BLUE}, {90, 15, WHITE}, {50, 30, GREY}}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels pixels =
            render([&] { DrawTexturePro(quad, c.source, c.dest, c.origin, c.rotation, WHITE); });
        for (const Sample& s : c.samples) {
            SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
            EXPECT_EQ(pixels.at(s.x, s.y), s.color);
        }
    }
}

TEST_F(Drawing, CameraMapsPositionsAndSizes) {
    const Camera2D camera{.offset = {50, 50}, .target = {10, 10}, .rotation = 0.0f, .zoom = 2.0f};
    const Pixels pixels = render([&] {
        BeginMode2D(camera);
        // World (10, 10) lands on the offset; 10 x 10 becomes 20 x 20, the origin doubles too.
        DrawTexturePro(quad, {0, 0, 2, 2}, {10, 10, 10, 10}, {5, 5}, 0.0f, WHITE);
        EndMode2D();
    });
    // The picture covers world 5 to 15 on both axes, on screen (5 - 10) * 2 + 50 = 40 to 60. So 42
    // and 58 are just inside, 38 and 62 just outside.
    EXPECT_EQ(pixels.at(42, 42), RED);
    EXPECT_EQ(pixels.at(58, 42), GREEN);
    EXPECT_EQ(pixels.at(42, 58), BLUE);
    EXPECT_EQ(pixels.at(58, 58), WHITE);
    EXPECT_EQ(pixels.at(38, 38), GREY);
    EXPECT_EQ(pixels.at(62, 62), GREY);
}

// A render texture drawn with a negative source height, as the frame loop presents it, comes out
// the right way up.
TEST_F(Drawing, RenderTexturePresentsUpright) {
    RenderTexture2D scene = LoadRenderTexture(2, 2);
    BeginTextureMode(scene);
    DrawTexturePro(quad, {0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0}, 0.0f, WHITE);
    EndTextureMode();
    const Pixels pixels = render([&] {
        DrawTexturePro(scene.texture, {0, 0, 2, -2}, {0, 0, 100, 100}, {0, 0}, 0.0f, WHITE);
    });
    UnloadRenderTexture(scene);
    // Negative source height flips the picture, so red on top here means the render texture holds
    // its rows upside down.
    EXPECT_EQ(pixels.at(10, 10), RED);
    EXPECT_EQ(pixels.at(90, 10), GREEN);
    EXPECT_EQ(pixels.at(10, 90), BLUE);
}

}  // namespace
