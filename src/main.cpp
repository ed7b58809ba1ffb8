// Sandlark: a beach-volleyball match that plays itself.
#include "frame_loop.h"

int main() {
    return run_frame_loop();
}
