/*
 * Keeps one fixed table of the controllers that ship inside the program, and answers lookups and
 * listings from it. A row has either a plain function or a getter for a policy whose weights are
 * compiled in; a policy is built when a controller is first made from its row, then shared by
 * later ones.
 */
#include "sandlark/workbench/built_ins.h"

#include <iterator>

#include "sandlark/game/controllers.h"

namespace {

constexpr float CHAMPION_WEIGHTS[] = {
#include "champion.weights"
};
constexpr float APPRENTICE_WEIGHTS[] = {
#include "apprentice.weights"
};

// A policy from weights compiled in, made on first use. The shipped weights were learned on the
// first view.
template <const auto& Weights>
const std::shared_ptr<const Policy>& compiled_in() {
    // Each weights array instantiates its own copy of this static, and the language makes its
    // first initialisation happen once even when several threads arrive together.
    static const auto policy = std::make_shared<const Policy>(
        weights_for_this_view(std::vector<float>(std::begin(Weights), std::end(Weights)), 1));
    return policy;
}

constexpr BuiltIn BUILT_INS[] = {
    {"dummy_shooter", dummy_shooter_controller, nullptr, nullptr},
    {"simple_prediction", simple_prediction_controller, nullptr, nullptr},
    {"champion", nullptr, "data/champion.weights", compiled_in<CHAMPION_WEIGHTS>},
    {"apprentice", nullptr, "data/apprentice.weights", compiled_in<APPRENTICE_WEIGHTS>},
};

}  // namespace

// The name must match exactly. The pointer leads into the static table, so it stays valid and is
// not to be freed; an unknown name gives null.
const BuiltIn* find_built_in(std::string_view name) {
    for (const BuiltIn& built_in : BUILT_INS) {
        if (name == built_in.name) return &built_in;
    }
    return nullptr;
}

NamedController built_in_controller(const BuiltIn& built_in) {
    if (built_in.function != nullptr) return {built_in.name, Controller(built_in.function)};
    return policy_controller(built_in.name, built_in.policy());
}

std::vector<std::string> built_in_controller_names() {
    std::vector<std::string> names;
    for (const BuiltIn& built_in : BUILT_INS) names.emplace_back(built_in.name);
    return names;
}

std::string built_in_controller_list() {
    std::string list;
    for (const BuiltIn& built_in : BUILT_INS) {
        list += (list.empty() ? "" : ", ") + std::string(built_in.name);
    }
    return list;
}
