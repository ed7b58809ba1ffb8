// Pictures on the graphics device: loading them from PNG files, render textures, filtering,
// and drawing a part of one, turned and mirrored, through the camera.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

#include "picture_file.h"
#include "sandlark/renderer.h"
#include "state.h"

using namespace renderer;

namespace {

// A path gets one line whatever the reason, so a second, different failure of the same path is not
// logged.
void report_unloadable(const char* path, const char* reason) {
    if (state.unloadable.first(path)) log_line("WARNING", path, reason);
}

// Enters an SDL texture in state.textures, where it stays until release_texture destroys it. The
// size is read back from SDL, so both loaders can share this, and the id comes from a counter that
// a release does not turn back.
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

// An id that is unknown or already released is ignored, so unloading the empty result of a failed
// load, or the same texture twice, does nothing.
void release_texture(unsigned id) {
    const auto found = state.textures.find(id);
    if (found == state.textures.end()) return;
    SDL_DestroyTexture(found->second.sdl);
    state.textures.erase(found);
}

}  // namespace

RenderTexture2D LoadRenderTexture(int width, int height) {
    if (state.renderer == nullptr) return {};
    SDL_Texture* sdl = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ABGR8888,
                                         SDL_TEXTUREACCESS_TARGET, width, height);
    if (sdl == nullptr) {
        log_line("WARNING", "cannot create a render texture", SDL_GetError());
        return {};
    }
    const Texture texture = register_texture(sdl, true);
    return {.id = texture.id, .texture = texture, .depth = {}};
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

Texture LoadTexture(const char* path) {
    if (state.renderer == nullptr) {
        report_unloadable(path, "cannot load a texture without a window");
        return {};
    }
    // Within the device's limit too, where it has a smaller one.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(state.renderer, &info);
    // A limit of 0 means the device named none, or the query failed and left info zeroed; the
    // game's own limit then stands alone. A device limit of 4096 gives 4096, one of 16384 gives
    // 8192.
    const auto within = [](int limit) {
        return limit > 0 ? std::min(limit, LARGEST_PICTURE_SIDE) : LARGEST_PICTURE_SIDE;
    };
    const PictureFile picture =
        read_picture_file(path, within(info.max_texture_width), within(info.max_texture_height));
    if (picture.problem != nullptr) {
        report_unloadable(path, picture.problem);
        return {};
    }
    // The stream reads picture.bytes in place, so picture has to outlive the decoding below.
    SDL_RWops* stream =
        SDL_RWFromConstMem(picture.bytes.data(), static_cast<int>(picture.bytes.size()));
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

void DrawTexturePro(Texture texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint) {
    const TextureEntry* entry = find_texture(texture.id);
    if (entry == nullptr) return;
    const float zoom = camera_zoom();
    const Vector2 at = to_target({dest.x, dest.y});
    // dest.x and dest.y say where the origin lands, not the corner. With zoom 2, a target point of
    // (100, 100) and origin (10, 10), the corner is (80, 80) and the pivot, counted from that
    // corner, is (20, 20), so the picture turns about (100, 100).
    const SDL_FRect to{at.x - zoom * origin.x, at.y - zoom * origin.y, zoom * std::fabs(dest.width),
                       zoom * std::fabs(dest.height)};
    const SDL_FPoint pivot{zoom * origin.x, zoom * origin.y};
    // SDL takes no negative sizes for mirroring: the sign is dropped here and becomes a flip
    // below.
    const SDL_Rect from{static_cast<int>(source.x), static_cast<int>(source.y),
                        static_cast<int>(std::fabs(source.width)),
                        static_cast<int>(std::fabs(source.height))};
    int flip = SDL_FLIP_NONE;
    if (source.width < 0.0f) flip |= SDL_FLIP_HORIZONTAL;
    // raylib stores render textures bottom-up and its callers pass a negative height to turn them
    // upright; SDL stores them top-down. So for a render target a negative height means no flip
    // and a positive one flips, the reverse of a loaded picture.
    if ((source.height < 0.0f) != entry->render_target) flip |= SDL_FLIP_VERTICAL;
    // SDL keeps these on the texture between draws, so they are set each time, even for a white
    // tint.
    SDL_SetTextureColorMod(entry->sdl, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(entry->sdl, tint.a);
    SDL_RenderCopyExF(state.renderer, entry->sdl, &from, &to, rotation + camera_rotation(), &pivot,
                      static_cast<SDL_RendererFlip>(flip));
}
