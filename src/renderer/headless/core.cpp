// The window and its frame: opening and closing, the clock and the frame pace, keyboard and
// close requests, render targets, the camera, and reading a target's pixels back.
#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "sandlark/renderer.h"
#include "state.h"

using namespace renderer;

namespace {

void start_clock() {
    state.clock_zero = SDL_GetPerformanceCounter();
    state.clock_started = true;
}

// Drivers that draw into memory only, or read input only.
bool shows_nothing(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// Where no display answers, SDL falls back to its offscreen driver and the game would run with
// no window at all. Unless a driver is named (SDL_VIDEODRIVER), offer SDL only the drivers that
// show a window, so that such a run fails to start and says so.
void offer_only_window_drivers() {
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (named != nullptr && *named != '\0') return;
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (shows_nothing(name)) continue;
        // Without either variable libwayland cannot connect, and says so on stderr.
        if (name == "wayland" && std::getenv("WAYLAND_DISPLAY") == nullptr &&
            std::getenv("XDG_RUNTIME_DIR") == nullptr) {
            continue;
        }
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "none" : drivers.c_str());
}

bool display_named() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// The video subsystem on a display if `on_display`, else in memory only; false if it cannot start.
bool start_video(bool on_display) {
    if (on_display) {
        offer_only_window_drivers();
    } else {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

SDL_Scancode scancode_of(int key) {
    switch (key) {
        case KEY_COMMA: return SDL_SCANCODE_COMMA;
        case KEY_PERIOD: return SDL_SCANCODE_PERIOD;
        case KEY_A: return SDL_SCANCODE_A;
        case KEY_D: return SDL_SCANCODE_D;
        case KEY_R: return SDL_SCANCODE_R;
        case KEY_W: return SDL_SCANCODE_W;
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
    const SDL_BlendMode custom = SDL_ComposeCustomBlendMode(
        SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
        SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    SDL_Texture* probe =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 1, 1);
    const bool supported = probe != nullptr && SDL_SetTextureBlendMode(probe, custom) == 0;
    if (probe != nullptr) SDL_DestroyTexture(probe);
    return supported ? custom : SDL_BLENDMODE_BLEND;
}

// Sleeps most of the way and spins the rest: sleeping alone overshoots by up to a millisecond.
void wait_until(double deadline) {
    const double rest = deadline - GetTime();
    if (rest <= 0.0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(rest * 0.95));
    while (GetTime() < deadline) {
    }
}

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
    state.keys_before = state.keys_now;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(event);
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) state.keys_now[i] = keys[i];
    // A minimised window shows nothing: wait for it to come back, still honouring a close.
    while (!state.close_requested && (SDL_GetWindowFlags(state.window) & SDL_WINDOW_MINIMIZED)) {
        if (SDL_WaitEvent(&event)) handle_event(event);
    }
}

}  // namespace

bool PrepareWindow(unsigned) {
    return true;  // InitWindow itself falls back to memory, or says why it cannot open
}

void SetConfigFlags(unsigned flags) {
    state.config_flags = flags;
}

void InitWindow(int width, int height, const char* title) {
    start_clock();
    const bool hidden = (state.config_flags & FLAG_WINDOW_HIDDEN) != 0;
    const bool may_show =
        hidden && (state.config_flags & FLAG_WINDOW_MAY_SHOW) != 0 && display_named();
    bool started = start_video(!hidden || may_show);
    if (!started && may_show) {  // the display named does not answer: memory it is
        SDL_Quit();
        started = start_video(false);
    }
    if (!started) {
        const std::string why = std::string("no display could be reached (") + SDL_GetError() + ")";
        log_line("ERROR", "cannot open a window", why.c_str());
        SDL_Quit();
        return;
    }
    IMG_Init(IMG_INIT_PNG);
    Uint32 window_flags = hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (state.config_flags & FLAG_WINDOW_RESIZABLE) window_flags |= SDL_WINDOW_RESIZABLE;
    // Made ready for OpenGL from the start: otherwise SDL replaces the window with a new one when
    // the OpenGL renderer starts, and anything that found the first one loses it.
    state.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, window_flags | SDL_WINDOW_OPENGL);
    if (state.window == nullptr) {  // a driver without OpenGL
        state.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, window_flags);
    }
    if (state.window == nullptr) {
        log_line("ERROR", "cannot open the window", SDL_GetError());
        CloseWindow();
        return;
    }
    Uint32 renderer_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (state.config_flags & FLAG_VSYNC_HINT) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
    // Lines as OpenGL draws them, as raylib's are (SDL draws its own by default).
    SDL_SetHint(SDL_HINT_RENDER_LINE_METHOD, "2");
    state.renderer = SDL_CreateRenderer(state.window, -1, renderer_flags);
    if (state.renderer == nullptr) {
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_TARGETTEXTURE);
    }
    if (state.renderer == nullptr) {
        log_line("ERROR", "cannot create a renderer for the window", SDL_GetError());
        CloseWindow();
        return;
    }
    state.blend = alpha_blend_mode(state.renderer);
    state.close_requested = false;
    state.keys_now.fill(0);
    state.keys_before.fill(0);
    state.frame_start = GetTime();
}

void SetWindowState(unsigned flags) {
    if ((flags & FLAG_WINDOW_HIDDEN) && state.window != nullptr) SDL_HideWindow(state.window);
}

void ClearWindowState(unsigned flags) {
    if ((flags & FLAG_WINDOW_HIDDEN) && state.window != nullptr) SDL_ShowWindow(state.window);
}

bool IsWindowReady() {
    return state.renderer != nullptr;
}

bool IsWindowOnDisplay() {
    return state.window != nullptr && !shows_nothing(SDL_GetCurrentVideoDriver());
}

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
    destroy_all_textures();
    if (state.renderer != nullptr) SDL_DestroyRenderer(state.renderer);
    if (state.window != nullptr) SDL_DestroyWindow(state.window);
    state.renderer = nullptr;
    state.window = nullptr;
    state.camera_active = false;
    IMG_Quit();
    SDL_Quit();
}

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
    state.frame_start = GetTime();
    poll_input();
}

bool IsKeyDown(int key) {
    const SDL_Scancode code = scancode_of(key);
    return code != SDL_SCANCODE_UNKNOWN && state.keys_now[code] != 0;
}

void PollInputEvents() {
    poll_input();
}

bool IsKeyPressed(int key) {
    const SDL_Scancode code = scancode_of(key);
    return code != SDL_SCANCODE_UNKNOWN && state.keys_now[code] != 0 &&
           state.keys_before[code] == 0;
}

void BeginTextureMode(RenderTexture2D target) {
    const TextureEntry* entry = find_texture(target.texture.id);
    if (entry != nullptr) SDL_SetRenderTarget(state.renderer, entry->sdl);
}

void EndTextureMode() {
    if (state.renderer != nullptr) SDL_SetRenderTarget(state.renderer, nullptr);
}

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
