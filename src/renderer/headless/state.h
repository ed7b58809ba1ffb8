// What the renderer's parts share: the one window's state, the log, the camera mapping and the
// texture table. Internal to the renderer; the game includes only renderer.h.
#pragma once

#include <SDL.h>

#include <array>
#include <unordered_map>

#include "picture_file.h"
#include "sandlark/renderer.h"

namespace renderer {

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
    double frame_start = 0.0;
    bool close_requested = false;

    std::array<Uint8, SDL_NUM_SCANCODES> keys_now{};
    std::array<Uint8, SDL_NUM_SCANCODES> keys_before{};

    bool camera_active = false;
    Camera2D camera;

    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    unsigned next_texture_id = 1;
    std::unordered_map<unsigned, TextureEntry> textures;
    NamedOnce unloadable;  // pictures already named in the log
};

// One window per process, as in raylib.
extern State state;

// One line on stderr: "LEVEL: what: detail".
void log_line(const char* level, const char* what, const char* detail);

// A point through the current camera (unchanged outside BeginMode2D/EndMode2D).
Vector2 to_target(Vector2 p);
float camera_zoom();
float camera_rotation();

const TextureEntry* find_texture(unsigned id);
// Forgets every texture; they die with the renderer that made them.
void destroy_all_textures();

}  // namespace renderer
