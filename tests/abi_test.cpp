// The C interface's released structures keep their layout: a library built against any earlier
// header must still load and read the same bytes. A change to one of them is a new version
// beside the old ones (docs/controllers.md, "A new version of the C interface"); a new entry of
// the whole view is appended to sandlark_observation, which only its size here follows.
#include <gtest/gtest.h>
#include <sandlark/controller.h>

#include <cstddef>

namespace {

struct Layout {
    const char* what;
    std::size_t actual;
    std::size_t released;
};

TEST(Abi, VersionOneAndTwoKeepTheirLayout) {
    EXPECT_EQ(SANDLARK_CONTROLLER_ABI, 1);
    EXPECT_EQ(SANDLARK_CONTROLLER_ABI_2, 2);
    const Layout layouts[] = {
        {"sizeof(sandlark_vec2)", sizeof(sandlark_vec2), 8},
        {"sizeof(sandlark_info)", sizeof(sandlark_info), 24},
        {"sizeof(sandlark_action)", sizeof(sandlark_action), 8},
        {"sandlark_action.target_x", offsetof(sandlark_action, target_x), 4},
        {"sizeof(sandlark_controller)", sizeof(sandlark_controller), 24},
        {"sandlark_controller.name", offsetof(sandlark_controller, name), 8},
        {"sandlark_controller.act", offsetof(sandlark_controller, act), 16},
        {"sizeof(sandlark_controller_v2)", sizeof(sandlark_controller_v2), 40},
        {"sandlark_controller_v2.create", offsetof(sandlark_controller_v2, create), 16},
        {"sandlark_controller_v2.act", offsetof(sandlark_controller_v2, act), 24},
        {"sandlark_controller_v2.destroy", offsetof(sandlark_controller_v2, destroy), 32},
        {"sandlark_observation.player_velocity", offsetof(sandlark_observation, player_velocity),
         8},
        {"sandlark_observation.ball_position", offsetof(sandlark_observation, ball_position), 32},
        {"sandlark_observation.ball_velocity", offsetof(sandlark_observation, ball_velocity), 40},
        {"sandlark_observation.touches_used", offsetof(sandlark_observation, touches_used), 48},
        {"sandlark_observation.can_jump", offsetof(sandlark_observation, can_jump), 68},
        {"sandlark_observation.frame", offsetof(sandlark_observation, frame), 72},
    };
    for (const Layout& layout : layouts) EXPECT_EQ(layout.actual, layout.released) << layout.what;
    // The view's first version ends with `frame`; entries added since follow it.
    EXPECT_GE(sizeof(sandlark_observation), std::size_t{80});
}

}  // namespace
