// The game's window drawn as fast as it can be and at its 60 frames a second, with whichever
// backend this is linked to: raylib (the game's) or the headless one showing a window (the
// arena's watched matches). Run in an X server. Usage: window_bench [FRAMES]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sandlark/game/frame_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One frame of the game's loop: step, compose, present.
void frame(Match& match, const RenderTarget& target) {
    match.step();
    match.compose(target.target, START_CAMERA);
    PresentLetterboxed(target.target);
}

}  // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    GameWindow window(FLAG_WINDOW_RESIZABLE);  // no vsync: the pace is SetTargetFPS's alone
    if (!IsWindowReady()) return 1;
    RenderTarget target;
    Match match;
    SetTargetFPS(0);
    frame(match, target);
    std::printf("first frame presented: %.0f ms after main()\n", seconds_since(start) * 1e3);

    const Clock::time_point fast = Clock::now();
    for (int i = 0; i < frames; ++i) frame(match, target);
    std::printf("unpaced: %.0f frames per second\n", frames / seconds_since(fast));

    SetTargetFPS(60);
    const double cpu = cpu_seconds();
    const Clock::time_point paced = Clock::now();
    for (int i = 0; i < frames / 4; ++i) frame(match, target);
    const double wall = seconds_since(paced);
    std::printf("paced at 60: %.1f frames per second, %.0f %% of a core\n", frames / 4 / wall,
                100.0 * (cpu_seconds() - cpu) / wall);
    return 0;
}
