// The game's frame loop in its window: open the window, build the match, and each frame move
// the camera, serve on R, step, compose at 1280 x 720 and present, until Escape or the close
// button. The game runs it as it is; tools run it with their own controllers and serve seed.
#pragma once

#include <functional>

#include "sandlark/game/match.h"

inline constexpr int TARGET_WIDTH = 1280;  // the composed picture, in pixels
inline constexpr int TARGET_HEIGHT = 720;

// Where the game's camera starts: the whole court in view.
inline constexpr Camera2D START_CAMERA{
    .offset = {640.0f, 360.0f}, .target = {0.0f, -325.0f}, .rotation = 0.0f, .zoom = 0.95f};

// The game's window and its graphics context, closed last: resizable and paced at 60 frames a
// second, or with FLAG_WINDOW_HIDDEN drawn into memory only.
class GameWindow {
  public:
    explicit GameWindow(unsigned flags = FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
};

// Every frame is composed here at 1280 x 720, then scaled into the window or filmed.
class RenderTarget {
  public:
    RenderTarget();
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    RenderTexture2D target;
};

// The match's picture from the start camera, composed in the target and read back: what a film
// and Python's render() show (headless backend).
Pixels compose_pixels(const Match& match, const RenderTarget& target);

// Called once the match is built, before its first frame.
using MatchSetUp = std::function<void(Match&)>;

// Returns the process's exit status: 0 after a close, 1 if the window could not open (the
// renderer has said why). Without `arrows_pan` the arrow keys leave the view alone (a person
// plays with them).
int run_frame_loop(const MatchSetUp& set_up = {}, bool arrows_pan = true);
