/* A Sandlark controller as a shared library, in plain C.
 *
 * The library exports one function, sandlark_get_controller(), which returns a description of the
 * controller: the ABI version it was built against, a name to show, and the function that
 * decides. Sandlark calls that function once per frame for its player, before the physics step,
 * also between rallies.
 *
 * The player sees the scene mirrored so that it stands on the positive-x half, the net at
 * x = 0 and its own side wall's inner face at x = 20; y is up, the sand at y = 0, in metres.
 *
 * Matches run on several threads at once and must give the same result on every run: act()
 * must answer from its argument alone (no global state that changes, no clock, no random
 * numbers of its own). A target_x that is not finite is refused for that frame: the player
 * holds its place and the frame counts as an invalid answer.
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

/* The one function a controller library exports. */
SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void);

#ifdef __cplusplus
}
#endif

#endif
