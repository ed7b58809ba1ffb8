#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "offscreen.h"
#include "sandlark/game/court.h"
#include "sandlark/renderer.h"

namespace {

TEST(BuiltInFont, HasTheDefaultFontsMetrics) {
    const struct {
        const char* text;
        int size;
        int width;
    } cases[] = {
        {"0 : 0", 30, 63},   {"3 : 12", 30, 72}, {"-1 : 10", 30, 78},
        {"88 : 88", 30, 99}, {"0", 5, 5},  // sizes below 10 count as 10
        {"", 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MeasureText(c.text, c.size), c.width);
    }
}

// The score display of a real court, drawn into a 1280 x 720 render texture and read back.
class ScoreDisplay : public OffscreenTest<1280, 720> {
  protected:
    Pixels draw() const {
        return render([this] { court.draw_ui(1280, 720); });
    }

    // Plays a landing on a half and serves again.
    void point_for(bool left_side) {
        court.update(std::vector<b2ContactHitEvent>{{court.get_ball_shape_id(),
                                                     court.get_ground_shape_id(),
                                                     {left_side ? 3.0f : -3.0f, 0},
                                                     {},
                                                     5}});
        court.reset_court();
    }

    void touches(b2ShapeId player, int count) {
        for (int i = 0; i < count; ++i) {
            court.update(
                std::vector<b2ContactHitEvent>{{court.get_ball_shape_id(), player, {}, {}, 3}});
        }
    }

    physics::World world;
    Court court{world.id()};
    // Stand-ins for the players' shapes: the rules only compare them.
    b2ShapeId left_player{1001, 1, 1};
    b2ShapeId right_player{1002, 1, 1};
};

struct Lit {
    int first = -1;
    int last = -1;
    int top = -1;
    int bottom = -1;
};

// Where white pixels are in the band of the score text.
Lit white_pixels(const Pixels& pixels) {
    Lit lit;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            if (pixels.at(x, y) != WHITE) continue;
            if (lit.first < 0 || x < lit.first) lit.first = x;
            if (x > lit.last) lit.last = x;
            if (lit.top < 0) lit.top = y;
            lit.bottom = y;
        }
    }
    return lit;
}

TEST_F(ScoreDisplay, ScoreTextIsCentredAtTheTop) {
    court.set_left_shape_id(left_player);
    court.set_right_shape_id(right_player);
    Lit lit = white_pixels(draw());
    // "0 : 0" is 63 wide: 640 - 31 = 609.
    EXPECT_EQ(lit.first, 609);
    EXPECT_EQ(lit.last, 609 + 63 - 1);
    EXPECT_EQ(lit.top, 13);
    EXPECT_EQ(lit.bottom, 33);

    for (int i = 0; i < 3; ++i) point_for(true);
    for (int i = 0; i < 12; ++i) point_for(false);
    ASSERT_EQ(court.get_left_score(), 3);
    ASSERT_EQ(court.get_right_score(), 12);
    lit = white_pixels(draw());
    // "3 : 12" is 72 wide: 640 - 36 = 604.
    EXPECT_EQ(lit.first, 604);
    EXPECT_EQ(lit.last, 604 + 72 - 1);
}

TEST_F(ScoreDisplay, IndicatorsShowTheTouchesUsedFromTheBottomUp) {
    court.set_left_shape_id(left_player);
    court.set_right_shape_id(right_player);
    const int rows[] = {325, 360, 395};
    const struct {
        int used;       // touches of the left side this possession
        bool shown[3];  // top, middle, bottom
    } cases[] = {
        {0, {false, false, false}}, {1, {false, false, true}}, {2, {false, true, true}},
        {3, {true, true, true}},    {4, {true, true, true}},  // a counter of -1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        court.reset_court();
        touches(left_player, c.used);
        ASSERT_EQ(court.get_left_touches(), 3 - c.used);
        Pixels pixels = draw();
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(rows[row]);
            EXPECT_EQ(pixels.at(25, rows[row]) != CLEAR, c.shown[row]);
            EXPECT_EQ(pixels.at(1255, rows[row]), CLEAR);  // the right side used none
            // 30 x 30, centred on the point.
            EXPECT_EQ(pixels.at(25, rows[row] - 17), CLEAR);
            EXPECT_EQ(pixels.at(25, rows[row] + 17), CLEAR);
        }

        // The same for the right side, whose touch gives the left side its three back.
        court.reset_court();
        touches(right_player, c.used);
        pixels = draw();
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(rows[row]);
            EXPECT_EQ(pixels.at(1255, rows[row]) != CLEAR, c.shown[row]);
            EXPECT_EQ(pixels.at(25, rows[row]), CLEAR);
        }
    }
}

}  // namespace
