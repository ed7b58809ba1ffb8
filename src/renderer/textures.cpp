// Pictures on the graphics device: loading them from PNG files, render textures, filtering,
// and drawing a part of one, turned and mirrored, through the camera.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "png_check.h"
#include "sandlark/renderer.h"
#include "state.h"

using namespace renderer;

namespace {

// A picture that cannot be loaded is named once, however often it is asked for (both players
// load the same one).
void report_unloadable(const char* path, const char* reason) {
    // insert().second is true only for a path not yet in the set, so a later failure of the same
    // path stays silent even if its reason differs.
    if (state.unloadable.insert(path).second) log_line("WARNING", path, reason);
}

// Hands the SDL texture over to the table, which from then on is where it is destroyed. Ids count
// up from `next_texture_id` and are not given back on release.
Texture register_texture(SDL_Texture* sdl, bool render_target) {
    Texture texture;
    SDL_QueryTexture(sdl, nullptr, nullptr, &texture.width, &texture.height);
    texture.id = state.next_texture_id++;
    texture.mipmaps = 1;
    texture.format = 7;  // raylib's PIXELFORMAT_UNCOMPRESSED_R8G8B8A8
    // SDL keeps a blend mode for each texture, apart from the draw blend mode that lines and text
    // set.
    SDL_SetTextureBlendMode(sdl, state.blend);
    state.textures.emplace(texture.id, TextureEntry{sdl, render_target});
    return texture;
}

// An unknown id is ignored, so releasing the same texture twice does nothing the second time. The
// SDL texture goes first, because erasing the entry loses its pointer.
void release_texture(unsigned id) {
    const auto found = state.textures.find(id);
    if (found == state.textures.end()) return;
    SDL_DestroyTexture(found->second.sdl);
    state.textures.erase(found);
}

// An empty file is not a failure here: it gives an empty vector, which png_problem then reports as
// "not a PNG file".
std::optional<std::vector<unsigned char>> read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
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
    // Marked as a render target so that DrawTexturePro reverses its vertical flip.
    const Texture texture = register_texture(sdl, true);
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
    // Zeroed first, so that if the query fails the limits read as 0 and the fallback below
    // applies.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(state.renderer, &info);
    // A device limit of 4096 is kept, one of 16384 is cut to 8192, and 0, no limit reported,
    // becomes 8192.
    const int max_width =
        std::min(info.max_texture_width > 0 ? info.max_texture_width : largest_side, largest_side);
    const int max_height = std::min(
        info.max_texture_height > 0 ? info.max_texture_height : largest_side, largest_side);
    if (const char* problem = png_problem(*bytes, max_width, max_height)) {
        report_unloadable(path, problem);
        return {};
    }
    // The stream reads straight from `bytes` without copying, so the vector has to outlive the
    // decoding. The 1 below makes SDL_image close the stream, on failure too.
    SDL_RWops* stream = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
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
    // Shifts the rectangle back by the zoomed origin, so that the pivot falls on `at`. With `at`
    // (200, 100), zoom 2, origin (20, 10) and a 40 x 20 dest, it starts at (160, 80) and the pivot
    // (40, 20) lies on (200, 100).
    const SDL_FRect to{at.x - zoom * origin.x, at.y - zoom * origin.y, zoom * std::fabs(dest.width),
                       zoom * std::fabs(dest.height)};
    const SDL_FPoint pivot{zoom * origin.x, zoom * origin.y};
    // A negative source size only asks for mirroring, handled by the flips below, so the rectangle
    // takes its absolute value.
    const SDL_Rect from{static_cast<int>(source.x), static_cast<int>(source.y),
                        static_cast<int>(std::fabs(source.width)),
                        static_cast<int>(std::fabs(source.height))};
    int flip = SDL_FLIP_NONE;
    if (source.width < 0.0f) flip |= SDL_FLIP_HORIZONTAL;
    // For an ordinary texture a negative height flips; for a render target a positive one does,
    // and a negative height draws it as SDL holds it.
    if ((source.height < 0.0f) != entry->render_target) flip |= SDL_FLIP_VERTICAL;
    // SDL remembers both modulations on the texture, so they are set on every draw, or the
    // previous tint would carry over.
    SDL_SetTextureColorMod(entry->sdl, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(entry->sdl, tint.a);
    // to_target turned only the anchor point, so the camera's rotation is added to turn the
    // picture itself.
    SDL_RenderCopyExF(state.renderer, entry->sdl, &from, &to, rotation + camera_rotation(), &pivot,
                      static_cast<SDL_RendererFlip>(flip));
}
