// The cost of drawing a frame, the time to the first frame and the memory over a long run, on
// SDL's offscreen (OpenGL) driver.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sandlark/game/match.h"
#include "sandlark/renderer.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
const Camera2D CAMERA{.offset = {640, 360}, .target = {0, -325}, .rotation = 0, .zoom = 0.95f};

void open_window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    InitWindow(WIDTH, HEIGHT, "Sandlark benchmark");
    SetTargetFPS(0);  // no pacing: measure the work alone
}

// The game's drawing, as its frame loop does it.
void draw_frame(const Match& match, const RenderTexture2D& target) {
    match.compose(target, CAMERA);
    PresentLetterboxed(target);
}

// Court, players and score into the 1280 x 720 target, then the letter-boxed copy and present.
void BM_RenderFrame(benchmark::State& state) {
    open_window();
    {
        const RenderTexture2D target = LoadRenderTexture(WIDTH, HEIGHT);
        Match match;
        for (auto _ : state) draw_frame(match, target);
        UnloadRenderTexture(target);
    }
    CloseWindow();
}
// The driver renders on threads of its own: wall time is what a frame costs.
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same textured rectangles at the same sizes on screen (backdrop, sand, two towers, ball,
// 40 flags, net, two players and the score's 20 squares), into a target and then copied into
// the window, with SDL alone.
void BM_PlainSdlRectangles(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("plain", 0, 0, WIDTH, HEIGHT, 0);
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                            SDL_TEXTUREACCESS_TARGET, WIDTH, HEIGHT);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(surface, nullptr, 0xFF3080F0);
    SDL_Texture* picture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(surface);
    struct Piece {
        SDL_FRect at;
        int count;
    };
    const Piece pieces[] = {
        {{0, 0, 1425, 713}, 1},  {{0, 669, 1425, 238}, 1}, {{70, 4, 95, 665}, 2},
        {{500, 500, 24, 24}, 1}, {{150, 60, 36, 36}, 40},  {{634, 523, 12, 148}, 1},
        {{400, 645, 48, 24}, 2}, {{609, 13, 3, 3}, 20},
    };
    for (auto _ : state) {
        SDL_SetRenderTarget(renderer, target);
        SDL_SetRenderDrawColor(renderer, 20, 20, 20, 255);
        SDL_RenderClear(renderer);
        for (const Piece& piece : pieces) {
            for (int i = 0; i < piece.count; ++i) {
                SDL_FRect to = piece.at;
                to.x += static_cast<float>(i) * piece.at.w * 0.66f;
                SDL_RenderCopyExF(renderer, picture, nullptr, &to, static_cast<double>(i), nullptr,
                                  SDL_FLIP_NONE);
            }
        }
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopyExF(renderer, target, nullptr, nullptr, 0.0, nullptr, SDL_FLIP_VERTICAL);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(picture);
    SDL_DestroyTexture(target);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_PlainSdlRectangles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From nothing to the first presented frame: window, render target, world, court, players,
// pictures, one frame. And everything released again.
void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        open_window();
        {
            const RenderTexture2D target = LoadRenderTexture(WIDTH, HEIGHT);
            Match match;
            match.step();
            draw_frame(match, target);
            UnloadRenderTexture(target);
        }
        CloseWindow();
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

// The whole game loop, simulated and drawn, for 10,000 frames: resident memory after 100, 1,000
// and 10,000. (The OpenGL driver grows its own buffers over the first few hundred frames.)
void BM_ResidentMemoryOverALongRun(benchmark::State& state) {
    open_window();
    {
        const RenderTexture2D target = LoadRenderTexture(WIDTH, HEIGHT);
        Match match;
        match.use_simulated_clock();
        long after_100 = 0;
        long after_1000 = 0;
        long after_10000 = 0;
        for (auto _ : state) {
            for (int frame = 1; frame <= 10000; ++frame) {
                match.step();
                draw_frame(match, target);
                if (frame == 100) after_100 = resident_kib();
                if (frame == 1000) after_1000 = resident_kib();
            }
            after_10000 = resident_kib();
        }
        state.counters["rss_kib_after_100"] = static_cast<double>(after_100);
        state.counters["rss_kib_after_1000"] = static_cast<double>(after_1000);
        state.counters["rss_kib_after_10000"] = static_cast<double>(after_10000);
        UnloadRenderTexture(target);
    }
    CloseWindow();
}
BENCHMARK(BM_ResidentMemoryOverALongRun)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

}  // namespace
