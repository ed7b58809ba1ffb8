// The game's window, input, clock and 2D drawing: the part of raylib 5.5's API that the game and
// its tools use, with raylib's names, signatures and layouts, and a few calls of our own beyond it.
//
// Two backends implement it. The game links raylib 5.5 itself (src/renderer/raylib), which needs
// an X display. The tools (Python's rendering, the arena's films and watched matches) link the
// headless backend (src/renderer/headless), which draws with SDL2 in memory or in a window and
// needs no display at all. The drawing code above is one code for both; tests hold the two
// backends' pictures to each other and these declarations to raylib's own header.
//
// There is one window per process, as in raylib, so each backend keeps its state to itself and
// the calls are free functions. Coordinates are pixels with y growing downwards. Inside
// BeginMode2D/EndMode2D every position and length is mapped through the camera.
#pragma once

#include <cstdint>
#include <vector>

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Rectangle {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color WHITE{255, 255, 255, 255};
inline constexpr Color BLACK{0, 0, 0, 255};

// A picture on the graphics device. A value: copies name the same picture. id 0 is the empty
// texture, which draws and unloads as nothing.
struct Texture {
    unsigned id = 0;
    int width = 0;
    int height = 0;
    int mipmaps = 0;
    int format = 0;
};
using Texture2D = Texture;

struct RenderTexture2D {
    unsigned id = 0;
    Texture texture;
    Texture depth;  // raylib's depth buffer; the headless backend has none
};

// screen = offset + zoom * rotate(rotation) * (world - target); rotation in degrees, clockwise.
struct Camera2D {
    Vector2 offset;
    Vector2 target;
    float rotation = 0.0f;
    float zoom = 1.0f;
};

enum ConfigFlags : unsigned {
    FLAG_WINDOW_RESIZABLE = 0x00000004,
    FLAG_VSYNC_HINT = 0x00000040,
    // No window on screen. The headless backend then draws into memory only, needing no display.
    FLAG_WINDOW_HIDDEN = 0x00000080,
    // Headless backend, with FLAG_WINDOW_HIDDEN: the hidden window is made on the display where one
    // answers, so that ClearWindowState can show it later; where none does, frames are drawn into
    // memory only. Not a raylib flag.
    FLAG_WINDOW_MAY_SHOW = 0x40000000,
};

enum TextureFilter : int {
    TEXTURE_FILTER_POINT = 0,
    TEXTURE_FILTER_BILINEAR = 1,
    TEXTURE_FILTER_TRILINEAR = 2,
    TEXTURE_FILTER_ANISOTROPIC_4X = 3,
};

// raylib's key codes.
enum KeyboardKey : int {
    KEY_COMMA = 44,
    KEY_PERIOD = 46,
    KEY_A = 65,
    KEY_D = 68,
    KEY_R = 82,
    KEY_W = 87,
    KEY_ESCAPE = 256,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
};

extern "C" {

// Window and frame.
void SetConfigFlags(unsigned flags);  // before InitWindow
// Starts the clock and opens the window (after PrepareWindow said it can). On failure the headless
// backend logs one line and IsWindowReady() is false.
void InitWindow(int width, int height, const char* title);
bool IsWindowReady();
void SetTargetFPS(int fps);
// Escape or the close button (and, headless, SIGINT and SIGTERM).
bool WindowShouldClose();
int GetScreenWidth();
int GetScreenHeight();
void CloseWindow();                     // after every texture and render texture is unloaded
void SetWindowState(unsigned flags);    // FLAG_WINDOW_HIDDEN hides a shown window
void ClearWindowState(unsigned flags);  // FLAG_WINDOW_HIDDEN shows it again
double GetTime();                       // seconds since InitWindow
void BeginDrawing();
void EndDrawing();       // presents, keeps the frame pace, then polls input for the next frame
void PollInputEvents();  // polls input without presenting (a window drawn into memory only)

// Keyboard, as it stood at the last poll.
bool IsKeyDown(int key);
bool IsKeyPressed(int key);  // down now and not at the poll before

// Render targets and the camera.
RenderTexture2D LoadRenderTexture(int width, int height);
void UnloadRenderTexture(RenderTexture2D target);
void SetTextureFilter(Texture texture, int filter);
void BeginTextureMode(RenderTexture2D target);
void EndTextureMode();
void BeginMode2D(Camera2D camera);
void EndMode2D();
void ClearBackground(Color color);

// Textures. Loading needs the window. Without one, or for a file that is missing, unreadable,
// not a valid PNG, or larger than 8192 pixels (or the device's largest texture) on a side, it
// logs one line naming the file and gives the empty texture.
Texture LoadTexture(const char* path);
void UnloadTexture(Texture texture);
// Draws `source` of the texture into `dest`, whose point `origin` sits at (dest.x, dest.y);
// the picture turns about that point by `rotation` degrees, clockwise. A negative source width
// mirrors it left to right, a negative source height turns it upside down.
void DrawTexturePro(Texture texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint);

// Lines and circles, one pixel wide whatever the zoom.
void DrawLine(int start_x, int start_y, int end_x, int end_y, Color color);
void DrawLineStrip(const Vector2* points, int point_count, Color color);
void DrawCircleLines(int center_x, int center_y, float radius, Color color);  // 36 chords
void DrawCircle(int center_x, int center_y, float radius, Color color);       // filled, 36 slices

// Text in the built-in pixel font (digits, space, colon and minus; other characters are skipped):
// glyph cells 10 font pixels high, each font pixel size/10 screen pixels square.
int MeasureText(const char* text, int font_size);                           // width in pixels
void DrawText(const char* text, int x, int y, int font_size, Color color);  // (x, y): top left

}  // extern "C"

// Beyond raylib: both backends.

// Gets the backend ready for InitWindow with these flags. False, after one line in the log saying
// why, when no window can be had: raylib needs an X display that answers (and would crash
// without one), the headless backend needs none and always says yes.
bool PrepareWindow(unsigned flags);

// Where a picture of target_width x target_height goes in a window of the given size: scaled
// as large as fits, keeping its shape, centred, with bars on the longer axis.
Rectangle letterbox(int window_width, int window_height, int target_width, int target_height);

// One frame in the window: the render texture scaled in whole and centred, black bars around it;
// then EndDrawing (present, pace, poll).
void PresentLetterboxed(const RenderTexture2D& target);

// Beyond raylib: the headless backend only, for the tools.

bool IsWindowOnDisplay();  // a window that can be shown, not one drawn into memory only

// The pixels of the current target (the window's back buffer or a render texture), row by row
// from the top; for tests and tools. Read them before EndDrawing.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<Color> data;
    Color at(int x, int y) const { return data[static_cast<std::size_t>(y * width + x)]; }
};
Pixels ReadPixels(int width, int height);
