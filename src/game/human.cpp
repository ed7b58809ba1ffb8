#include "sandlark/game/human.h"

namespace {

// A target this far ahead asks for the full running speed (10 m/s per metre, at most 10).
constexpr float FULL_SPEED_AHEAD = 1.0f;  // metres

}  // namespace

NamedController human_controller(HumanKeys keys) {
    return {"human", [keys](const MatchSide& side) {
                // The player sees its half mirrored on the left: screen-left is its +x there.
                const float screen_to_own = side.left ? -1.0f : 1.0f;
                Controller function = [keys, screen_to_own](const Info& info) {
                    const float direction = static_cast<float>(IsKeyDown(keys.right)) -
                                            static_cast<float>(IsKeyDown(keys.left));
                    return Action{
                        IsKeyDown(keys.jump),
                        info.player_position.x + screen_to_own * direction * FULL_SPEED_AHEAD};
                };
                return SideController{std::move(function), nullptr, nullptr};
            }};
}
