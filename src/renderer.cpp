/*
 * Drives a window, keyboard and 2D drawing through SDL2 behind raylib-style functions. One
 * file-wide state holds the window, renderer, camera, key snapshots and a table from texture ids
 * to SDL textures, so callers hold plain ids and never SDL pointers. InitWindow has to succeed
 * first; without a renderer the drawing calls do nothing and loads return empty handles. A frame
 * is usually drawn into a render texture, through the camera if one is active, then scaled into
 * the window by PresentLetterboxed. That ends in EndDrawing, which presents, waits out the frame
 * time and polls input for the next frame.
 */
#include "renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// The table entry owns its SDL texture: release_texture or CloseWindow destroys it, and nothing
// else does.
struct TextureEntry {
    SDL_Texture* sdl = nullptr;
    bool render_target = false;  // SDL keeps these upright, raylib stores them bottom-up
};

struct State {
    unsigned config_flags = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool clock_started = false;
    Uint64 clock_zero = 0;

    double frame_time_target = 0.0;  // seconds; 0 leaves the pace to vsync alone
    // On GetTime's clock, in seconds; the next present is held back until this plus
    // frame_time_target.
    double frame_start = 0.0;
    bool close_requested = false;

    // Two snapshots one poll apart, indexed by scancode. Comparing them tells a key newly pressed
    // from one held down.
    std::array<Uint8, SDL_NUM_SCANCODES> keys_now{};
    std::array<Uint8, SDL_NUM_SCANCODES> keys_before{};

    bool camera_active = false;
    Camera2D camera;

    // A fallback until InitWindow has probed the renderer; textures take this mode when
    // registered, shapes when drawn.
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    // Counts up and is not reset by CloseWindow, so a handle kept after its texture is gone finds
    // nothing instead of another picture.
    unsigned next_texture_id = 1;
    std::unordered_map<unsigned, TextureEntry> textures;
    std::unordered_set<std::string> unloadable;  // pictures already named in the log
};

State state;

void log_line(const char* level, const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", level, what, detail);
}

// A picture that cannot be loaded is named once, however often it is asked for (both players
// load the same one).
void report_unloadable(const char* path, const char* reason) {
    // The path alone is the key, so a later failure of the same path for a different reason is not
    // logged either.
    if (state.unloadable.insert(path).second) log_line("WARNING", path, reason);
}

// InitWindow calls this even if the clock already runs, so times taken before it can't be compared
// with times taken after.
void start_clock() {
    state.clock_zero = SDL_GetPerformanceCounter();
    state.clock_started = true;
}

// Keys not listed map to UNKNOWN, which the key queries treat as never down; a new key has to be
// added here before it can be read.
SDL_Scancode scancode_of(int key) {
    switch (key) {
        case KEY_COMMA: return SDL_SCANCODE_COMMA;
        case KEY_PERIOD: return SDL_SCANCODE_PERIOD;
        case KEY_R: return SDL_SCANCODE_R;
        case KEY_ESCAPE: return SDL_SCANCODE_ESCAPE;
        case KEY_RIGHT: return SDL_SCANCODE_RIGHT;
        case KEY_LEFT: return SDL_SCANCODE_LEFT;
        case KEY_DOWN: return SDL_SCANCODE_DOWN;
        case KEY_UP: return SDL_SCANCODE_UP;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

// raylib blends the target's alpha like its colour, so half-transparent pixels lower it.
SDL_BlendMode alpha_blend_mode(SDL_Renderer* renderer) {
    // Alpha uses the same factors as colour: a pixel of alpha 0.5 over an opaque one leaves 0.5 *
    // 0.5 + 1 * 0.5 = 0.75, where SDL's own blend mode would leave 1.
    const SDL_BlendMode custom = SDL_ComposeCustomBlendMode(
        SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
        SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    // Not every SDL renderer takes custom blend modes, and setting one on a texture is what
    // reports it, so a 1 x 1 texture is made to ask and then thrown away.
    SDL_Texture* probe =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 1, 1);
    const bool supported = probe != nullptr && SDL_SetTextureBlendMode(probe, custom) == 0;
    if (probe != nullptr) SDL_DestroyTexture(probe);
    return supported ? custom : SDL_BLENDMODE_BLEND;
}

// Takes a world point to pixels of the current target: relative to the camera's target, rotated,
// zoomed, then moved to its offset. With target (10, 0), offset (100, 50), zoom 2 and no rotation,
// (15, 5) lands on (110, 60). Points must pass through here once; mapping twice would apply the
// camera twice.
Vector2 to_target(Vector2 p) {
    if (!state.camera_active) return p;
    const Camera2D& c = state.camera;
    const float dx = p.x - c.target.x;
    const float dy = p.y - c.target.y;
    const float radians = c.rotation * static_cast<float>(M_PI) / 180.0f;
    const float cs = std::cos(radians);
    const float sn = std::sin(radians);
    return {c.offset.x + c.zoom * (cs * dx - sn * dy), c.offset.y + c.zoom * (sn * dx + cs * dy)};
}

// Sizes need the zoom separately, since to_target maps positions only; 1 leaves them unchanged
// when no camera is active.
float camera_zoom() {
    return state.camera_active ? state.camera.zoom : 1.0f;
}
float camera_rotation() {
    return state.camera_active ? state.camera.rotation : 0.0f;
}

// The pointer stays good while other textures are added, but not past the release of this one.
const TextureEntry* find_texture(unsigned id) {
    const auto found = state.textures.find(id);
    return found == state.textures.end() ? nullptr : &found->second;
}

// Takes ownership of the SDL texture and hands out its id. The blend mode is stored in the texture
// here, so InitWindow must have chosen state.blend before the first load.
Texture register_texture(SDL_Texture* sdl, bool render_target) {
    Texture texture;
    SDL_QueryTexture(sdl, nullptr, nullptr, &texture.width, &texture.height);
    texture.id = state.next_texture_id++;
    texture.mipmaps = 1;
    texture.format = 7;  // raylib's PIXELFORMAT_UNCOMPRESSED_R8G8B8A8
    SDL_SetTextureBlendMode(sdl, state.blend);
    state.textures.emplace(texture.id, TextureEntry{sdl, render_target});
    return texture;
}

// An unknown or already released id is ignored, so unloading twice is harmless.
void release_texture(unsigned id) {
    const auto found = state.textures.find(id);
    if (found == state.textures.end()) return;
    SDL_DestroyTexture(found->second.sdl);
    state.textures.erase(found);
}

// Sleeps most of the way and spins the rest: sleeping alone overshoots by up to a millisecond.
void wait_until(double deadline) {
    // With 10 ms left it sleeps 9.5 ms and spins the last 0.5 ms; a deadline already past returns
    // at once.
    const double rest = deadline - GetTime();
    if (rest <= 0.0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(rest * 0.95));
    while (GetTime() < deadline) {
    }
}

// Closing is a request that stays set until the next InitWindow clears it; the caller's loop
// decides when to stop.
void handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: state.close_requested = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) state.close_requested = true;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE && event.key.repeat == 0) {
                state.close_requested = true;
            }
            break;
        default: break;
    }
}

void poll_input() {
    // The old snapshot must be saved before the new one is read, or IsKeyPressed would never see a
    // change.
    state.keys_before = state.keys_now;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
    int count = 0;
    // SDL updates this array while it pumps events, so the event loop above has to run first for
    // the keys to be current.
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) state.keys_now[i] = keys[i];
    // A minimised window shows nothing: wait for it to come back, still honouring a close.
    while (!state.close_requested && (SDL_GetWindowFlags(state.window) & SDL_WINDOW_MINIMIZED)) {
        // Blocks until an event arrives, so a minimised game uses no processor time; presenting
        // and pacing stop with it.
        if (SDL_WaitEvent(&event)) handle_event(event);
    }
}

// Gives nullopt if the file can't be opened or a read fails. An empty file gives an empty vector,
// which png_problem then turns down as not a PNG.
std::optional<std::vector<unsigned char>> read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

// Needs four readable bytes at p. Each is widened before its shift so that a top byte of 0x80 or
// more doesn't overflow a signed int; 00 00 01 02 gives 258.
std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The CRC-32 that PNG stores after each chunk, one table lookup per byte. The table is built on
// the first call and kept.
std::uint32_t crc32(std::span<const unsigned char> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Runs the eight bits of one byte value through the polynomial in advance, low bit
            // first, so the loop below can take whole bytes.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count; the final inversion is part of the
    // same standard.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Checks a PNG file's structure before decoding it, so that a bad file gets one clear line in
// the log instead of the decoder's chatter, and an oversized one is never decoded into memory.
// Returns what is wrong, or nullptr.
const char* png_problem(std::span<const unsigned char> bytes, int max_width, int max_height) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) {
        return "not a PNG file";
    }
    // Offset of the current chunk, just past the signature. The checks below keep it from passing
    // the end of the file, so size minus at can't wrap round.
    std::size_t at = 8;
    bool first = true;
    while (true) {
        // A chunk takes 12 bytes besides its data: length, type and CRC at 4 each. A file that
        // ends before IEND also stops here.
        if (bytes.size() - at < 12) return "truncated PNG file";
        const std::uint32_t length = big_endian(&bytes[at]);
        // Compared by subtraction, because adding a huge length taken from the file to the offset
        // could wrap where size_t is 32 bits.
        if (length > bytes.size() - at - 12) return "truncated PNG file";
        const auto typed = bytes.subspan(at + 4, length + 4);  // type and data
        // The CRC covers type and data but not the length, and sits right after the data.
        if (crc32(typed) != big_endian(&bytes[at + 8 + length])) return "corrupt PNG file";
        const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
        if (first) {
            // IHDR must come first and be 13 bytes long, which also guarantees that the width and
            // height read next lie inside the chunk.
            if (type != "IHDR" || length != 13) return "corrupt PNG file";
            const std::uint32_t width = big_endian(&bytes[at + 8]);
            const std::uint32_t height = big_endian(&bytes[at + 12]);
            if (width == 0 || height == 0) return "corrupt PNG file";
            if (width > static_cast<std::uint32_t>(max_width) ||
                height > static_cast<std::uint32_t>(max_height)) {
                return "picture too large";
            }
            first = false;
        }
        // Anything after IEND is left unread.
        if (type == "IEND") return nullptr;
        // From IHDR at 8 with 13 data bytes, the next chunk starts at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
}

// The built-in font: raylib's default font's metrics, our own glyphs. Digits stand on rows 1 to 7
// of a 10-row cell.
struct Glyph {
    char character;
    int width;            // font pixels
    // A row may be shorter than the width, even empty: drawing stops at the string's end, while
    // the advance still uses width.
    const char* rows[7];  // rows 1 to 7; '#' lit
};

// Characters missing from this table are skipped by both MeasureText and DrawText, taking no
// space, so the two stay in step.
constexpr Glyph FONT[] = {
    {' ', 3, {"", "", "", "", "", "", ""}},
    {'0', 5, {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', 2, {".#", "##", ".#", ".#", ".#", ".#", ".#"}},
    {'2', 5, {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', 5, {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', 5, {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', 5, {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', 5, {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', 5, {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', 5, {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', 5, {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {':', 1, {"", "", "#", "", "", "#", ""}},
    {'-', 4, {"", "", "", "####", "", "", ""}},
};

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

// Sizes below 10 count as 10. The glyph scale may be fractional but the spacing is whole: size 25
// gives 2.5 pixels per font pixel and a spacing of 2.
TextScale text_scale(int font_size) {
    const int size = std::max(font_size, FONT_BASE_SIZE);
    return {static_cast<float>(size) / FONT_BASE_SIZE, size / FONT_BASE_SIZE};
}

}  // namespace

// Only stored; InitWindow reads the flags, so a call made after it doesn't change the open window.
void SetConfigFlags(unsigned flags) {
    state.config_flags = flags;
}

// Reports failure through the log and by leaving the renderer null, so callers must ask
// IsWindowReady afterwards.
void InitWindow(int width, int height, const char* title) {
    start_clock();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        log_line("ERROR", "cannot start the video system", SDL_GetError());
        return;
    }
    IMG_Init(IMG_INIT_PNG);
    Uint32 window_flags = SDL_WINDOW_SHOWN;
    if (state.config_flags & FLAG_WINDOW_RESIZABLE) window_flags |= SDL_WINDOW_RESIZABLE;
    state.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, window_flags);
    if (state.window == nullptr) {
        log_line("ERROR", "cannot open the window", SDL_GetError());
        CloseWindow();
        return;
    }
    Uint32 renderer_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (state.config_flags & FLAG_VSYNC_HINT) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
    state.renderer = SDL_CreateRenderer(state.window, -1, renderer_flags);
    if (state.renderer == nullptr) {
        // Second try with any renderer that can draw into textures, giving up acceleration and
        // vsync; the frame pace then rests on SetTargetFPS.
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (state.renderer == nullptr) {
        log_line("ERROR", "cannot create a renderer for the window", SDL_GetError());
        CloseWindow();
        return;
    }
    // Has to follow the renderer's creation, which the probe needs, and precede any texture load.
    state.blend = alpha_blend_mode(state.renderer);
    // Clears what an earlier window left behind, or a reopened one would ask to close at once.
    state.close_requested = false;
    state.keys_now.fill(0);
    state.keys_before.fill(0);
    state.frame_start = GetTime();
}

// The renderer is created last, so having one implies having a window.
bool IsWindowReady() {
    return state.renderer != nullptr;
}

// 60 gives a frame time of about 0.0167 s; zero or less turns the pacing off.
void SetTargetFPS(int fps) {
    state.frame_time_target = fps > 0 ? 1.0 / fps : 0.0;
}

bool WindowShouldClose() {
    return state.close_requested;
}

int GetScreenWidth() {
    int width = 0;
    if (state.window != nullptr) SDL_GetWindowSize(state.window, &width, nullptr);
    return width;
}

int GetScreenHeight() {
    int height = 0;
    if (state.window != nullptr) SDL_GetWindowSize(state.window, nullptr, &height);
    return height;
}

void CloseWindow() {
    // Textures go before their renderer: SDL_DestroyRenderer frees the ones it still has, and
    // destroying them afterwards would free them twice.
    for (auto& [id, entry] : state.textures) SDL_DestroyTexture(entry.sdl);
    state.textures.clear();
    if (state.renderer != nullptr) SDL_DestroyRenderer(state.renderer);
    if (state.window != nullptr) SDL_DestroyWindow(state.window);
    // With both pointers cleared the other functions fall back to doing nothing, and a second
    // CloseWindow has nothing left to destroy.
    state.renderer = nullptr;
    state.window = nullptr;
    state.camera_active = false;
    IMG_Quit();
    SDL_Quit();
}

// Seconds since the clock was last started; a call before InitWindow starts it.
double GetTime() {
    if (!state.clock_started) start_clock();
    const Uint64 ticks = SDL_GetPerformanceCounter() - state.clock_zero;
    return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

void BeginDrawing() {
    if (state.renderer != nullptr) SDL_SetRenderTarget(state.renderer, nullptr);
}

void EndDrawing() {
    if (state.renderer == nullptr) return;
    SDL_RenderPresent(state.renderer);
    // Pace even where vsync is granted: some drivers report it and ignore it.
    if (state.frame_time_target > 0.0) wait_until(state.frame_start + state.frame_time_target);
    // Taken after the wait, so a late frame isn't made up for by shortening the next one.
    state.frame_start = GetTime();
    // Key states change here alone, so they hold still for the whole of the next frame.
    poll_input();
}

bool IsKeyDown(int key) {
    const SDL_Scancode code = scancode_of(key);
    return code != SDL_SCANCODE_UNKNOWN && state.keys_now[code] != 0;
}

// True for the one frame after a poll first finds the key down. A key pressed and let go between
// two polls isn't noticed.
bool IsKeyPressed(int key) {
    const SDL_Scancode code = scancode_of(key);
    return code != SDL_SCANCODE_UNKNOWN && state.keys_now[code] != 0 &&
           state.keys_before[code] == 0;
}

RenderTexture2D LoadRenderTexture(int width, int height) {
    if (state.renderer == nullptr) return {};
    SDL_Texture* sdl = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ABGR8888,
                                         SDL_TEXTUREACCESS_TARGET, width, height);
    if (sdl == nullptr) {
        log_line("WARNING", "cannot create a render texture", SDL_GetError());
        return {};
    }
    const Texture texture = register_texture(sdl, true);
    // The handle and its texture share one id, so the render texture can be drawn like any
    // picture.
    return {texture.id, texture};
}

void UnloadRenderTexture(RenderTexture2D target) {
    release_texture(target.texture.id);
}

void SetTextureFilter(Texture texture, int filter) {
    const TextureEntry* entry = find_texture(texture.id);
    if (entry == nullptr) return;
    // SDL has no anisotropic filtering; linear is the nearest look.
    SDL_SetTextureScaleMode(
        entry->sdl, filter == TEXTURE_FILTER_POINT ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

void BeginTextureMode(RenderTexture2D target) {
    const TextureEntry* entry = find_texture(target.texture.id);
    // An entry exists only while there is a renderer, since CloseWindow empties the table, so the
    // renderer needs no check of its own. An unknown target leaves the current one in place.
    if (entry != nullptr) SDL_SetRenderTarget(state.renderer, entry->sdl);
}

void EndTextureMode() {
    if (state.renderer != nullptr) SDL_SetRenderTarget(state.renderer, nullptr);
}

// Cameras don't stack: a second call replaces the first, and one EndMode2D turns the mapping off.
void BeginMode2D(Camera2D camera) {
    state.camera = camera;
    state.camera_active = true;
}

void EndMode2D() {
    state.camera_active = false;
}

void ClearBackground(Color color) {
    if (state.renderer == nullptr) return;
    SDL_SetRenderDrawColor(state.renderer, color.r, color.g, color.b, color.a);
    SDL_RenderClear(state.renderer);
}

// Turns a path into a registered texture in steps that each log and return an empty handle on
// failure: read, check the structure and size, decode, register.
Texture LoadTexture(const char* path) {
    if (state.renderer == nullptr) {
        report_unloadable(path, "cannot load a texture without a window");
        return {};
    }
    const std::optional<std::vector<unsigned char>> bytes = read_file(path);
    if (!bytes) {
        report_unloadable(path, "cannot be read");
        return {};
    }
    // No picture of the game is drawn larger than 1500 pixels; one of 16384 x 16384 would take
    // a gigabyte to decode, so beyond the device's limit or 8192 it is refused unread.
    constexpr int largest_side = 8192;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(state.renderer, &info);
    // A device limit of 0 means none was reported, so 8192 stands in. A limit of 4096 is kept, and
    // one of 16384 is cut to 8192.
    const int max_width =
        std::min(info.max_texture_width > 0 ? info.max_texture_width : largest_side, largest_side);
    const int max_height = std::min(
        info.max_texture_height > 0 ? info.max_texture_height : largest_side, largest_side);
    if (const char* problem = png_problem(*bytes, max_width, max_height)) {
        report_unloadable(path, problem);
        return {};
    }
    // The stream points into bytes without copying, so bytes must live until decoding is done.
    SDL_RWops* stream = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
    // The 1 makes SDL_image close the stream, on failure too.
    SDL_Texture* sdl = IMG_LoadTextureTyped_RW(state.renderer, stream, 1, "PNG");
    if (sdl == nullptr) {
        report_unloadable(path, SDL_GetError());
        return {};
    }
    return register_texture(sdl, false);
}

void UnloadTexture(Texture texture) {
    release_texture(texture.id);
}

// Draws part of a texture, scaled and turned about origin, a point given relative to the
// destination's corner. Negative source sizes mirror the picture.
void DrawTexturePro(Texture texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint) {
    const TextureEntry* entry = find_texture(texture.id);
    if (entry == nullptr) return;
    const float zoom = camera_zoom();
    const Vector2 at = to_target({dest.x, dest.y});
    // dest.x and dest.y say where the origin lands, while SDL wants the top left corner. With dest
    // (100, 100, 40, 20) and origin (20, 10), the corner is (80, 90) and the turn is about (100,
    // 100).
    const SDL_FRect to{at.x - zoom * origin.x, at.y - zoom * origin.y, zoom * std::fabs(dest.width),
                       zoom * std::fabs(dest.height)};
    const SDL_FPoint pivot{zoom * origin.x, zoom * origin.y};
    const SDL_Rect from{static_cast<int>(source.x), static_cast<int>(source.y),
                        static_cast<int>(std::fabs(source.width)),
                        static_cast<int>(std::fabs(source.height))};
    int flip = SDL_FLIP_NONE;
    if (source.width < 0.0f) flip |= SDL_FLIP_HORIZONTAL;
    // A render target is flipped when the height is positive and left alone when it is negative,
    // the reverse of a loaded picture. Callers can thus write a negative height for render
    // textures, as raylib code does.
    if ((source.height < 0.0f) != entry->render_target) flip |= SDL_FLIP_VERTICAL;
    // SDL keeps the tint in the texture, so it is set on every draw; otherwise the last caller's
    // tint would carry over.
    SDL_SetTextureColorMod(entry->sdl, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(entry->sdl, tint.a);
    SDL_RenderCopyExF(state.renderer, entry->sdl, &from, &to, rotation + camera_rotation(), &pivot,
                      static_cast<SDL_RendererFlip>(flip));
}

void DrawLine(int start_x, int start_y, int end_x, int end_y, Color color) {
    const Vector2 points[] = {{static_cast<float>(start_x), static_cast<float>(start_y)},
                              {static_cast<float>(end_x), static_cast<float>(end_y)}};
    DrawLineStrip(points, 2, color);
}

// Points come in world coordinates and are mapped here, so callers must not map them first. Fewer
// than two points draw nothing.
void DrawLineStrip(const Vector2* points, int point_count, Color color) {
    if (state.renderer == nullptr || point_count < 2) return;
    static std::vector<SDL_FPoint> mapped;  // reused: no allocation per call once grown
    mapped.clear();
    for (int i = 0; i < point_count; ++i) {
        const Vector2 at = to_target(points[i]);
        mapped.push_back({at.x, at.y});
    }
    // The renderer's blend mode for shapes is separate from the textures' and starts as none,
    // which would ignore the colour's alpha.
    SDL_SetRenderDrawBlendMode(state.renderer, state.blend);
    SDL_SetRenderDrawColor(state.renderer, color.r, color.g, color.b, color.a);
    SDL_RenderDrawLinesF(state.renderer, mapped.data(), point_count);
}

namespace {
constexpr int CIRCLE_SEGMENTS = 36;

// Segments are 10 degrees apart. Around (100, 100) with radius 10, segment 9 is (100, 110), below
// the centre because y grows downwards.
Vector2 on_circle(int center_x, int center_y, float radius, int segment) {
    const float radians =
        static_cast<float>(segment) * 2.0f * static_cast<float>(M_PI) / CIRCLE_SEGMENTS;
    return {static_cast<float>(center_x) + radius * std::cos(radians),
            static_cast<float>(center_y) + radius * std::sin(radians)};
}

// The 37 points of the rim, the last one closing it.
void circle_rim(int center_x, int center_y, float radius, Vector2 (&rim)[CIRCLE_SEGMENTS + 1]) {
    for (int i = 0; i <= CIRCLE_SEGMENTS; ++i) rim[i] = on_circle(center_x, center_y, radius, i);
}
}  // namespace

void DrawCircleLines(int center_x, int center_y, float radius, Color color) {
    Vector2 rim[CIRCLE_SEGMENTS + 1];
    circle_rim(center_x, center_y, radius, rim);
    // The rim goes on unmapped, as DrawLineStrip applies the camera itself.
    DrawLineStrip(rim, CIRCLE_SEGMENTS + 1, color);
}

void DrawCircle(int center_x, int center_y, float radius, Color color) {
    if (state.renderer == nullptr) return;
    const SDL_Color tint{color.r, color.g, color.b, color.a};
    const Vector2 centre = to_target({static_cast<float>(center_x), static_cast<float>(center_y)});
    Vector2 rim[CIRCLE_SEGMENTS + 1];
    circle_rim(center_x, center_y, radius, rim);
    // SDL_RenderGeometry takes target pixels, so here the rim is mapped before use.
    for (Vector2& point : rim) point = to_target(point);
    SDL_Vertex vertices[CIRCLE_SEGMENTS * 3];
    // Fills the disc with 36 triangles from the centre to neighbouring rim points. The last one
    // uses rim[36], the closing point, so i + 1 needs no wrap.
    for (int i = 0; i < CIRCLE_SEGMENTS; ++i) {
        vertices[3 * i] = {{centre.x, centre.y}, tint, {0.0f, 0.0f}};
        vertices[3 * i + 1] = {{rim[i].x, rim[i].y}, tint, {0.0f, 0.0f}};
        vertices[3 * i + 2] = {{rim[i + 1].x, rim[i + 1].y}, tint, {0.0f, 0.0f}};
    }
    SDL_SetRenderDrawBlendMode(state.renderer, state.blend);
    SDL_RenderGeometry(state.renderer, nullptr, vertices, CIRCLE_SEGMENTS * 3, nullptr, 0);
}

// Width in pixels before any camera zoom, with spacing between glyphs but none after the last.
// "10" at size 20 is 2 * 2 + 5 * 2 + 2 = 16.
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
    // Without this, text with no known glyph would come out one spacing below zero.
    if (count == 0) return 0;
    return static_cast<int>(width + static_cast<float>((count - 1) * scale.spacing));
}

void DrawText(const char* text, int x, int y, int font_size, Color color) {
    if (state.renderer == nullptr) return;
    const TextScale scale = text_scale(font_size);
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
                // Each lit font pixel is mapped on its own and drawn as a small square. The + 1
                // skips the blank row at the top of the cell.
                const Vector2 at =
                    to_target({static_cast<float>(x) + advance + column * scale.pixel,
                               static_cast<float>(y) + (row + 1) * scale.pixel});
                const SDL_FRect square{at.x, at.y, side, side};
                SDL_RenderFillRectF(state.renderer, &square);
            }
        }
        // Must advance as MeasureText counts, or text centred by its measured width would sit off
        // centre.
        advance +=
            static_cast<float>(glyph->width) * scale.pixel + static_cast<float>(scale.spacing);
    }
}

// Reads the target set at the time, so a render texture has to be read between BeginTextureMode
// and EndTextureMode. Without a renderer the result is returned as constructed.
Pixels ReadPixels(int width, int height) {
    Pixels pixels;
    if (state.renderer == nullptr) return pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // ABGR8888 is R, G, B, A in memory order on little-endian machines, as Color is laid out.
    SDL_RenderReadPixels(state.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data.data(),
                         width * 4);
    return pixels;
}

// The largest rectangle of the target's shape that fits the window, centred. A 1280 x 720 picture
// in a 1000 x 1000 window scales by 0.78125 to 1000 x 562.5, with bars of 218.75 above and below.
Rectangle letterbox(int window_width, int window_height, int target_width, int target_height) {
    const float width = static_cast<float>(window_width);
    const float height = static_cast<float>(window_height);
    const float scale = std::min(width / static_cast<float>(target_width),
                                 height / static_cast<float>(target_height));
    return {(width - static_cast<float>(target_width) * scale) * 0.5f,
            (height - static_cast<float>(target_height) * scale) * 0.5f,
            static_cast<float>(target_width) * scale, static_cast<float>(target_height) * scale};
}

// Draws through DrawTexturePro, which applies an active camera, so EndMode2D should come first.
void PresentLetterboxed(const RenderTexture2D& target) {
    const Texture& picture = target.texture;
    const Rectangle source{0.0f, 0.0f, static_cast<float>(picture.width),
                           -static_cast<float>(picture.height)};  // stored bottom-up
    BeginDrawing();
    // Clearing the whole window paints the bars that the picture doesn't cover.
    ClearBackground(BLACK);
    DrawTexturePro(picture, source,
                   letterbox(GetScreenWidth(), GetScreenHeight(), picture.width, picture.height),
                   {0.0f, 0.0f}, 0.0f, WHITE);
    EndDrawing();
}
