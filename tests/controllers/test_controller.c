/* Controller libraries for the tests, one per definition:
 *   FOLLOWER      runs under the ball and jumps when it is near ("follower")
 *   NAN_SOMETIMES like FOLLOWER, but about one answer in three has a NaN target
 *   WRONG_ABI     claims an ABI from the future
 *   NO_ENTRY      exports its function under another name
 *   WITH_COMPANION like FOLLOWER, its target from a companion library found through $ORIGIN
 *   MEMORY        version 2: counts its frames in its own state, from the side and seed it was
 *                 made with, and checks them against the observation's (exits if they differ);
 *                 destroy() prints how many it saw
 *   CRASHES_AT_START version 2: describes itself, then crashes in create(), before its first
 *                 answer
 * and libraries that misbehave at their 60th answer, each in its own way:
 *   CRASH, EXIT, ENDLESS_LOOP, SLOW (answers after 3 s), FILE_WRITE, SOCKET, FORK,
 *   HUGE_ALLOCATION (writes to 4 GiB it never got), PRINTS (prints every answer: no fault).
 * Each answer of the version 1 libraries depends on the argument alone, as it should: even
 * NAN_SOMETIMES's choice comes from the ball's position, not a counter. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <math.h>
#include <sandlark/controller.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

__attribute__((unused)) static sandlark_action follow(const sandlark_info* info) {
    const float dx = info->ball_position.x - info->player_position.x;
    const float dy = info->ball_position.y - info->player_position.y;
    sandlark_action action = {dx * dx + dy * dy < 4.0f, info->ball_position.x + 0.3f};
    return action;
}

#if defined(NAN_SOMETIMES)
static sandlark_action nan_sometimes(const sandlark_info* info) {
    sandlark_action action = follow(info);
    if ((int)floorf(info->ball_position.y * 100.0f) % 3 == 0) action.target_x = NAN;
    return action;
}
#endif

#if defined(CRASH) || defined(EXIT) || defined(ENDLESS_LOOP) || defined(SLOW) ||           \
    defined(FILE_WRITE) || defined(SOCKET) || defined(FORK) || defined(HUGE_ALLOCATION) || \
    defined(PRINTS)
#define MISBEHAVES
/* Counting its answers is this library's fault on purpose: it keeps state the header forbids,
   to misbehave at a known frame. */
static int answers = 0;

#if !defined(PRINTS)
static void misbehave(void) {
#if defined(CRASH)
    volatile int* nowhere = NULL;
    *nowhere = 1;
#elif defined(EXIT)
    exit(3);
#elif defined(ENDLESS_LOOP)
    for (volatile int spin = 0;; spin = spin + 1) {
    }
#elif defined(SLOW)
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < 3);
#elif defined(FILE_WRITE)
    FILE* file = fopen("sandlark-controller-was-here", "w");
    if (file != NULL) fclose(file);
#elif defined(SOCKET)
    socket(AF_INET, SOCK_STREAM, 0);
#elif defined(FORK)
    if (fork() == 0) _exit(0);
#elif defined(HUGE_ALLOCATION)
    volatile char* huge = malloc((size_t)4 << 30);
    for (size_t at = 0; at < ((size_t)4 << 30); at += 4096) huge[at] = 1;
#endif
}
#endif

static sandlark_action misbehaving(const sandlark_info* info) {
    ++answers;
#if defined(PRINTS)
    printf("answer %d: the ball is at %.2f\n", answers, info->ball_position.x);
#else
    if (answers == 60) misbehave();
#endif
    return follow(info);
}
#endif

#if defined(MEMORY) || defined(CRASHES_AT_START)
struct memory {
    int side;
    unsigned seed;
    unsigned long long frames;
};

static void* create(int32_t side, uint32_t seed) {
#if defined(CRASHES_AT_START)
    volatile int* nowhere = NULL;
    *nowhere = (int)seed;
#endif
    struct memory* memory = calloc(1, sizeof *memory);
    memory->side = side;
    memory->seed = seed;
    return memory;
}

static sandlark_action remember(void* state, const sandlark_observation* seen) {
    struct memory* memory = state;
    if (seen->frame != memory->frames++) exit(7); /* a state shared or lost */
    const float dx = seen->ball_position.x - seen->player_position.x;
    const float dy = seen->ball_position.y - seen->player_position.y;
    sandlark_action action = {dx * dx + dy * dy < 4.0f && seen->can_jump,
                              seen->ball_position.x + 0.3f};
    return action;
}

static void destroy(void* state) {
    const struct memory* memory = state;
    printf("destroyed after %llu frames\n", memory->frames); /* shown with the match's output */
    free(state);
}

SANDLARK_EXPORT const sandlark_controller_v2* sandlark_get_controller_v2(void) {
    static const sandlark_controller_v2 controller = {SANDLARK_CONTROLLER_ABI_2, NAME_OF_LIBRARY,
                                                      create, remember, destroy};
    return &controller;
}
#else

#if defined(WITH_COMPANION)
float companion_target(float ball_x); /* from libsandlark_test_companion.so, beside it */
static sandlark_action through_companion(const sandlark_info* info) {
    sandlark_action action = follow(info);
    action.target_x = companion_target(info->ball_position.x);
    return action;
}
#define NAME "companion"
#define ACT through_companion
#define ABI SANDLARK_CONTROLLER_ABI
#elif defined(FOLLOWER) && defined(CALLED)
#define NAME CALLED /* a follower under another name */
#define ACT follow
#define ABI SANDLARK_CONTROLLER_ABI
#elif defined(FOLLOWER)
#define NAME "follower"
#define ACT follow
#define ABI SANDLARK_CONTROLLER_ABI
#elif defined(NAN_SOMETIMES)
#define NAME "nan sometimes"
#define ACT nan_sometimes
#define ABI SANDLARK_CONTROLLER_ABI
#elif defined(WRONG_ABI) || defined(NO_ENTRY)
#define NAME "broken"
#define ACT follow
#define ABI (SANDLARK_CONTROLLER_ABI + 100)
#elif defined(MISBEHAVES)
#define NAME NAME_OF_LIBRARY
#define ACT misbehaving
#define ABI SANDLARK_CONTROLLER_ABI
#endif

#if defined(NO_ENTRY)
SANDLARK_EXPORT const sandlark_controller* get_controller(void) {
#else
SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void) {
#endif
    static const sandlark_controller controller = {ABI, NAME, ACT};
    return &controller;
}
#endif
