#include "window.h"

#include <memory>

#include "sandlark/game/frame_loop.h"

namespace python_module {

namespace {

// The one renderer of the process (the renderer draws in one window), opened when a match first
// needs pictures: a hidden window on the display where one answers, shown while a person watches
// an environment, so that drawing off screen and showing a window may come in any order. Where
// no display answers it draws in memory alone.
class Renderer {
  public:
    static Renderer& get() {
        static std::unique_ptr<Renderer> renderer;
        if (!renderer) renderer.reset(new Renderer());
        return *renderer;
    }
    RenderTarget& target() { return *target_; }

  private:
    Renderer() : window(FLAG_WINDOW_HIDDEN | FLAG_WINDOW_MAY_SHOW | FLAG_WINDOW_RESIZABLE) {
        if (!IsWindowReady()) throw py::value_error("cannot start a renderer");
        target_ = std::make_unique<RenderTarget>();
    }
    GameWindow window;
    std::unique_ptr<RenderTarget> target_;
};

}  // namespace

void show_frame(const Match& match) {
    Renderer& renderer = Renderer::get();
    match.compose(renderer.target().target, START_CAMERA);
    if (!IsWindowOnDisplay()) return;  // drawn off screen: there is no window to show it in
    ClearWindowState(FLAG_WINDOW_HIDDEN);
    PresentLetterboxed(renderer.target().target);  // at 60 frames a second, as the game
}

void hide_display() {
    if (IsWindowOnDisplay()) SetWindowState(FLAG_WINDOW_HIDDEN);
}

bool display_reachable() {
    Renderer::get();
    return IsWindowOnDisplay();
}

py::array_t<std::uint8_t> render_frame(const Match& match) {
    const Pixels pixels = compose_pixels(match, Renderer::get().target());
    py::array_t<std::uint8_t> frame({TARGET_HEIGHT, TARGET_WIDTH, 3});
    auto out = frame.mutable_unchecked<3>();
    for (int y = 0; y < TARGET_HEIGHT; ++y) {
        for (int x = 0; x < TARGET_WIDTH; ++x) {
            const Color c = pixels.at(x, y);
            out(y, x, 0) = c.r;
            out(y, x, 1) = c.g;
            out(y, x, 2) = c.b;
        }
    }
    return frame;
}

void need_renderer() {
    Renderer::get();
}

}  // namespace python_module
