// A person at the keyboard as a controller: two keys to run left and right on the screen, one to
// jump. Read in the frame loop's window, so only a watched match can have one.
#pragma once

#include "sandlark/game/controller.h"
#include "sandlark/renderer.h"

struct HumanKeys {
    KeyboardKey left;
    KeyboardKey right;
    KeyboardKey jump;
};

inline constexpr HumanKeys ARROW_KEYS{KEY_LEFT, KEY_RIGHT, KEY_UP};
inline constexpr HumanKeys WAD_KEYS{KEY_A, KEY_D, KEY_W};

NamedController human_controller(HumanKeys keys);
