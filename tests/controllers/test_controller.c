/* Controller libraries for the tests, one per definition:
 *   FOLLOWER      runs under the ball and jumps when it is near ("follower")
 *   NAN_SOMETIMES like FOLLOWER, but about one answer in three has a NaN target
 *   WRONG_ABI     claims an ABI from the future
 *   NO_ENTRY      exports its function under another name
 * Each answer depends on the argument alone, as the header asks: even NAN_SOMETIMES's choice
 * comes from the ball's position, not a counter. */
#include <math.h>
#include <sandlark/controller.h>

static sandlark_action follow(const sandlark_info* info) {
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

#if defined(FOLLOWER)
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
#endif

#if defined(NO_ENTRY)
SANDLARK_EXPORT const sandlark_controller* get_controller(void) {
#else
SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void) {
#endif
    static const sandlark_controller controller = {ABI, NAME, ACT};
    return &controller;
}
