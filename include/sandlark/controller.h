/* A Sandlark controller as a shared library, in plain C.
 *
 * The library exports one function that describes the controller: its ABI version, a name to
 * show, and the function that decides, which Sandlark calls once per frame for its player,
 * before the physics step, also between rallies. Two versions live side by side:
 *
 *   version 1: sandlark_get_controller() returns a sandlark_controller whose act() sees its own
 *              player and the ball (sandlark_info) and must answer from that alone;
 *   version 2: sandlark_get_controller_v2() returns a sandlark_controller_v2: create() makes
 *              the controller's own state once per match (from the side and the match's seed),
 *              act() gets that state and the whole view (sandlark_observation), destroy()
 *              frees it. A library exporting both is played as version 2.
 *
 * The player sees the scene mirrored so that it stands on the positive-x half, the net at
 * x = 0 and its own side wall's inner face at x = 20; y is up, the sand at y = 0, in metres.
 *
 * Each match runs its controllers in processes of their own, so state kept by create() belongs
 * to that match alone and results are the same however many matches run at once. The process
 * is sandboxed before the library's first instruction, constructors included: while it loads
 * (and create() runs) it may read the system's libraries, start threads and compute; once
 * loaded it may compute, allocate memory (never executable), read the clock and write to its
 * stdout and stderr (captured, shown cut short), nothing else. Opening a file or a socket or
 * starting a program or a thread forfeits the match, and so do crashing, exiting, using more
 * than its memory and overrunning the time budget of an answer or of loading. A library with
 * code that is writable, or an executable stack, is refused. A target_x
 * that is not finite is refused for that frame: the player holds its place and the frame
 * counts as an invalid answer.
 *
 *     #include <sandlark/controller.h>
 *
 *     static sandlark_action act(const sandlark_info* info) {
 *         sandlark_action action = {0, info->ball_position.x};
 *         return action;
 *     }
 *
 *     SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void) {
 *         static const sandlark_controller controller = {SANDLARK_CONTROLLER_ABI, "follower", act};
 *         return &controller;
 *     }
 */
#ifndef SANDLARK_CONTROLLER_H
#define SANDLARK_CONTROLLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the structures below change. */
#define SANDLARK_CONTROLLER_ABI 1
#define SANDLARK_CONTROLLER_ABI_2 2

/* The sides, as create() is told them. */
#define SANDLARK_LEFT 0
#define SANDLARK_RIGHT 1

#define SANDLARK_EXPORT __attribute__((visibility("default")))

typedef struct sandlark_vec2 {
    float x;
    float y;
} sandlark_vec2;

/* What the player sees, mirrored. */
typedef struct sandlark_info {
    sandlark_vec2 player_position; /* the middle of the player's flat base; its top is 1 m above */
    sandlark_vec2 ball_position;   /* the ball's centre (radius 0.5 m) */
    sandlark_vec2 ball_velocity;   /* metres per second */
} sandlark_info;

/* What the player does. */
typedef struct sandlark_action {
    int32_t jump;   /* non-zero asks for a jump impulse; granted while the player has one left */
    float target_x; /* where to run, mirrored: 10 m/s per metre to go, at most 10 m/s */
} sandlark_action;

typedef struct sandlark_controller {
    uint32_t abi_version; /* SANDLARK_CONTROLLER_ABI */
    const char* name;     /* shown in reports; at most 64 bytes are used */
    sandlark_action (*act)(const sandlark_info* info);
} sandlark_controller;

/* The one function a version 1 library exports. */
SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void);

/* Version 2: the whole view, mirrored like sandlark_info. */
typedef struct sandlark_observation {
    sandlark_vec2 player_position;   /* the own player: the middle of its flat base */
    sandlark_vec2 player_velocity;   /* metres per second */
    sandlark_vec2 opponent_position; /* the other player, on the negative-x half */
    sandlark_vec2 opponent_velocity;
    sandlark_vec2 ball_position; /* the ball's centre (radius 0.5 m) */
    sandlark_vec2 ball_velocity;
    int32_t touches_used;          /* by the own side in this possession: 0 to 3, 4 a fourth;
                                      between a point and the serve they go on counting */
    int32_t opponent_touches_used; /* by the other side */
    int32_t score;                 /* the own side's points */
    int32_t opponent_score;
    int32_t rally_live; /* non-zero while a point can be won; zero from a point to the serve */
    int32_t can_jump;   /* non-zero while the own player has its jump */
    uint64_t frame;     /* frames played in this match before this one */
} sandlark_observation;

/* What a version 1 controller sees of the whole view: its first three entries. */
static inline sandlark_info sandlark_info_of(const sandlark_observation* observation) {
    sandlark_info info;
    info.player_position = observation->player_position;
    info.ball_position = observation->ball_position;
    info.ball_velocity = observation->ball_velocity;
    return info;
}

typedef struct sandlark_controller_v2 {
    uint32_t abi_version; /* SANDLARK_CONTROLLER_ABI_2 */
    const char* name;     /* shown in reports; at most 64 bytes are used */
    /* Once per match, before the first act(): the side (SANDLARK_LEFT or SANDLARK_RIGHT) and
       the match's seed. Returns the state handed to act() and destroy(); may be NULL. */
    void* (*create)(int32_t side, uint32_t seed);
    sandlark_action (*act)(void* state, const sandlark_observation* observation);
    void (*destroy)(void* state); /* after the match's last act(); may be NULL */
} sandlark_controller_v2;

/* The one function a version 2 library exports. */
SANDLARK_EXPORT const sandlark_controller_v2* sandlark_get_controller_v2(void);

#ifdef __cplusplus
}
#endif

#endif
