// renderer.h declares raylib 5.5's calls itself, for both backends; the game links raylib's own
// library against those declarations, so they must agree with raylib's header to the byte. This
// file does not compile where they differ: every shared type's layout, every function's type
// (with raylib's types mapped to ours), and every constant's value.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "sandlark/renderer.h"

namespace raylib {
#include "raylib_modified.h"
}

namespace {

// raylib's type as renderer.h names it.
template <class T>
struct Ours {
    using type = T;
};
// The two headers' types live in different namespaces, so raylib::Vector2 and ::Vector2 never
// compare equal, whatever their layout. Each mapping like this one lets a function's type be
// compared after its raylib types are swapped for ours.
template <>
struct Ours<raylib::Vector2> {
    using type = ::Vector2;
};
template <>
struct Ours<raylib::Rectangle> {
    using type = ::Rectangle;
};
template <>
struct Ours<raylib::Color> {
    using type = ::Color;
};
template <>
struct Ours<raylib::Texture> {
    using type = ::Texture;
};
// raylib::RenderTexture2D is an alias of this struct, so one specialization serves signatures
// written with either name.
template <>
struct Ours<raylib::RenderTexture> {
    using type = ::RenderTexture2D;
};
template <>
struct Ours<raylib::Camera2D> {
    using type = ::Camera2D;
};
// Pointers to const are taken apart so that the pointee is mapped too: const raylib::Vector2*
// becomes const ::Vector2*, while const char* comes back as itself through the primary template.
template <class T>
struct Ours<const T*> {
    using type = const typename Ours<T>::type*;
};
// Maps the result and each parameter on its own and puts the signature back together. A function
// from const char* to raylib::Texture becomes one from const char* to ::Texture.
template <class R, class... Args>
struct Ours<R (*)(Args...)> {
    using type = typename Ours<R>::type (*)(typename Ours<Args>::type...);
};

template <class Raylib, class Mine>
constexpr bool same_layout() {
    // Matching size and alignment alone would not do for structs passed by value: a type with its
    // own copy operations can be passed differently from a C struct. Standard layout also keeps
    // offsetof in SAME_FIELD well defined.
    return sizeof(Raylib) == sizeof(Mine) && alignof(Raylib) == alignof(Mine) &&
           std::is_trivially_copyable_v<Mine> && std::is_standard_layout_v<Mine>;
}

// Catches what the size cannot: with width and height swapped, Rectangle would keep its size and
// alignment, but both offsets would differ.
#define SAME_FIELD(type, field) \
    static_assert(offsetof(raylib::type, field) == offsetof(::type, field), #type "::" #field)

static_assert(same_layout<raylib::Vector2, ::Vector2>());
SAME_FIELD(Vector2, x);
SAME_FIELD(Vector2, y);
static_assert(same_layout<raylib::Rectangle, ::Rectangle>());
SAME_FIELD(Rectangle, x);
SAME_FIELD(Rectangle, y);
SAME_FIELD(Rectangle, width);
SAME_FIELD(Rectangle, height);
static_assert(same_layout<raylib::Color, ::Color>());
SAME_FIELD(Color, r);
SAME_FIELD(Color, g);
SAME_FIELD(Color, b);
SAME_FIELD(Color, a);
static_assert(same_layout<raylib::Texture, ::Texture>());
SAME_FIELD(Texture, id);
SAME_FIELD(Texture, width);
SAME_FIELD(Texture, height);
SAME_FIELD(Texture, mipmaps);
SAME_FIELD(Texture, format);
static_assert(same_layout<raylib::RenderTexture2D, ::RenderTexture2D>());
SAME_FIELD(RenderTexture2D, id);
// A struct within a struct: its own fields are compared above, so here only its place between id
// and depth matters.
SAME_FIELD(RenderTexture2D, texture);
SAME_FIELD(RenderTexture2D, depth);
static_assert(same_layout<raylib::Camera2D, ::Camera2D>());
SAME_FIELD(Camera2D, offset);
SAME_FIELD(Camera2D, target);
SAME_FIELD(Camera2D, rotation);
SAME_FIELD(Camera2D, zoom);

// Both addresses are taken inside decltype, so nothing is called and no symbol is needed from the
// library. The name must stand for a single function, since the address of an overloaded one has
// no type here.
#define SAME_FUNCTION(name)                                                               \
    static_assert(std::is_same_v<decltype(&::name), Ours<decltype(&raylib::name)>::type>, \
                  #name " is declared as raylib declares it")

// Signedness counts as well as width: an int parameter where raylib has unsigned int fails, though
// the two are passed alike.
SAME_FUNCTION(SetConfigFlags);
SAME_FUNCTION(InitWindow);
SAME_FUNCTION(IsWindowReady);
SAME_FUNCTION(SetTargetFPS);
SAME_FUNCTION(WindowShouldClose);
SAME_FUNCTION(GetScreenWidth);
SAME_FUNCTION(GetScreenHeight);
SAME_FUNCTION(CloseWindow);
SAME_FUNCTION(SetWindowState);
SAME_FUNCTION(ClearWindowState);
SAME_FUNCTION(GetTime);
SAME_FUNCTION(BeginDrawing);
SAME_FUNCTION(EndDrawing);
SAME_FUNCTION(PollInputEvents);
SAME_FUNCTION(IsKeyDown);
SAME_FUNCTION(IsKeyPressed);
SAME_FUNCTION(LoadRenderTexture);
SAME_FUNCTION(UnloadRenderTexture);
SAME_FUNCTION(SetTextureFilter);
SAME_FUNCTION(BeginTextureMode);
SAME_FUNCTION(EndTextureMode);
SAME_FUNCTION(BeginMode2D);
SAME_FUNCTION(EndMode2D);
SAME_FUNCTION(ClearBackground);
SAME_FUNCTION(LoadTexture);
SAME_FUNCTION(UnloadTexture);
SAME_FUNCTION(DrawTexturePro);
SAME_FUNCTION(DrawLine);
SAME_FUNCTION(DrawLineStrip);
SAME_FUNCTION(DrawCircleLines);
SAME_FUNCTION(DrawCircle);
SAME_FUNCTION(MeasureText);
SAME_FUNCTION(DrawText);

// Both sides become int first because they may belong to different enums. The braces refuse a
// constant that does not fit an int instead of cutting it down.
#define SAME_VALUE(name) static_assert(int{::name} == int{raylib::name}, #name)

SAME_VALUE(FLAG_WINDOW_RESIZABLE);
SAME_VALUE(FLAG_VSYNC_HINT);
SAME_VALUE(FLAG_WINDOW_HIDDEN);
SAME_VALUE(TEXTURE_FILTER_POINT);
SAME_VALUE(TEXTURE_FILTER_BILINEAR);
SAME_VALUE(TEXTURE_FILTER_TRILINEAR);
SAME_VALUE(TEXTURE_FILTER_ANISOTROPIC_4X);
SAME_VALUE(KEY_COMMA);
SAME_VALUE(KEY_PERIOD);
SAME_VALUE(KEY_A);
SAME_VALUE(KEY_D);
SAME_VALUE(KEY_R);
SAME_VALUE(KEY_W);
SAME_VALUE(KEY_ESCAPE);
SAME_VALUE(KEY_RIGHT);
SAME_VALUE(KEY_LEFT);
SAME_VALUE(KEY_DOWN);
SAME_VALUE(KEY_UP);

// Ours alone: no raylib flag may share its bit.
static_assert((FLAG_WINDOW_MAY_SHOW &
               (raylib::FLAG_VSYNC_HINT | raylib::FLAG_FULLSCREEN_MODE |
                raylib::FLAG_WINDOW_RESIZABLE | raylib::FLAG_WINDOW_UNDECORATED |
                raylib::FLAG_WINDOW_HIDDEN | raylib::FLAG_WINDOW_MINIMIZED |
                raylib::FLAG_WINDOW_MAXIMIZED | raylib::FLAG_WINDOW_UNFOCUSED |
                raylib::FLAG_WINDOW_TOPMOST | raylib::FLAG_WINDOW_ALWAYS_RUN |
                raylib::FLAG_WINDOW_TRANSPARENT | raylib::FLAG_WINDOW_HIGHDPI |
                raylib::FLAG_WINDOW_MOUSE_PASSTHROUGH | raylib::FLAG_BORDERLESS_WINDOWED_MODE |
                raylib::FLAG_MSAA_4X_HINT | raylib::FLAG_INTERLACED_HINT)) == 0);

}  // namespace

// The checks above are the compiler's; this names them among the tests.
TEST(RaylibApi, RendererDeclaresRaylibsCallsAsRaylibDoes) {
    SUCCEED();
}
