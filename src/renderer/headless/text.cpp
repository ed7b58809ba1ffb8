// Text in the built-in pixel font: the glyphs and metrics of raylib's default font for the
// characters the game writes, as raylib 5.5 draws them, drawn as filled squares so that no font
// file is needed.
#include <SDL.h>

#include <algorithm>

#include "sandlark/renderer.h"
#include "state.h"

using namespace renderer;

namespace {

// Digits stand on rows 1 to 7 of a 10-row cell.
struct Glyph {
    char character;
    int width;            // font pixels
    const char* rows[7];  // rows 1 to 7; '#' lit
};

// A blank row is an empty string whatever the glyph's width, because DrawText stops at the end of
// each string; the advance comes from width alone.
constexpr Glyph FONT[] = {
    {' ', 3, {"", "", "", "", "", "", ""}},
    {'0', 5, {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}},
    {'1', 2, {"##", ".#", ".#", ".#", ".#", ".#", ".#"}},
    {'2', 5, {"#####", "....#", "....#", "#####", "#....", "#....", "#####"}},
    {'3', 5, {"#####", "....#", "....#", ".####", "....#", "....#", "#####"}},
    {'4', 5, {"#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"}},
    {'5', 5, {"#####", "#....", "#....", "#####", "....#", "....#", "#####"}},
    {'6', 5, {"#####", "#....", "#....", "#####", "#...#", "#...#", "#####"}},
    {'7', 5, {"#####", "....#", "....#", "....#", "....#", "....#", "....#"}},
    {'8', 5, {"#####", "#...#", "#...#", "#####", "#...#", "#...#", "#####"}},
    {'9', 5, {"#####", "#...#", "#...#", "#####", "....#", "....#", "#####"}},
    {':', 1, {"", "", "#", "", "", "#", ""}},
    {'-', 4, {"", "", "", "####", "", "", ""}},
};

// A character outside FONT gives nullptr, and both callers then skip it without width or spacing,
// so measured and drawn text stay in step.
const Glyph* glyph_of(char c) {
    for (const Glyph& glyph : FONT) {
        if (glyph.character == c) return &glyph;
    }
    return nullptr;
}

constexpr int FONT_BASE_SIZE = 10;

struct TextScale {
    float pixel;  // screen pixels per font pixel
    int spacing;  // screen pixels between glyphs
};

// Sizes below 10 count as 10, which keeps both scales at 1 or more. The spacing is a whole-number
// division while the pixel scale is not: size 25 gives 2.5 and 2.
TextScale text_scale(int font_size) {
    const int size = std::max(font_size, FONT_BASE_SIZE);
    return {static_cast<float>(size) / FONT_BASE_SIZE, size / FONT_BASE_SIZE};
}

}  // namespace

int MeasureText(const char* text, int font_size) {
    const TextScale scale = text_scale(font_size);
    float width = 0.0f;
    int count = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const Glyph* glyph = glyph_of(*c);
        if (glyph == nullptr) continue;
        width += static_cast<float>(glyph->width) * scale.pixel;
        ++count;
    }
    // Spacing lies between glyphs only, so without a glyph the count - 1 below would make the
    // width negative. At size 25, "10" measures (2 + 5) * 2.5 + 1 * 2 = 19.5, cut to 19.
    if (count == 0) return 0;
    return static_cast<int>(width + static_cast<float>((count - 1) * scale.spacing));
}

void DrawText(const char* text, int x, int y, int font_size, Color color) {
    if (state.renderer == nullptr) return;
    const TextScale scale = text_scale(font_size);
    // to_target places a square's corner, but its side is a length and has to take the camera's
    // zoom here.
    const float side = scale.pixel * camera_zoom();
    SDL_SetRenderDrawBlendMode(state.renderer, state.blend);
    SDL_SetRenderDrawColor(state.renderer, color.r, color.g, color.b, color.a);
    float advance = 0.0f;
    for (const char* c = text; *c != '\0'; ++c) {
        const Glyph* glyph = glyph_of(*c);
        if (glyph == nullptr) continue;
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; glyph->rows[row][column] != '\0'; ++column) {
                if (glyph->rows[row][column] != '#') continue;
                // Row 0 of the table is row 1 of the cell, hence row + 1: at size 20 and y 50 the
                // topmost squares start at 52, before the camera is applied.
                const Vector2 at =
                    to_target({static_cast<float>(x) + advance + column * scale.pixel,
                               static_cast<float>(y) + (row + 1) * scale.pixel});
                const SDL_FRect square{at.x, at.y, side, side};
                SDL_RenderFillRectF(state.renderer, &square);
            }
        }
        // Kept in unzoomed units, since the zoom comes in with to_target.
        advance +=
            static_cast<float>(glyph->width) * scale.pixel + static_cast<float>(scale.spacing);
    }
}
