// Sandlark: a beach-volleyball match that plays itself.
#include "sandlark/game/frame_loop.h"

int main() {
    return run_frame_loop();
}
