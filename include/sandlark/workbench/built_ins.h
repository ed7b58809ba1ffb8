// Every controller known by its name alone: the game's two, and the learned policies that ship
// with it (their weights, written by the training commands, compiled in). The one list: the
// arena's --help, Python's BUILT_IN_CONTROLLERS and the refusal of an unknown name come from it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sandlark/game/controller.h"
#include "sandlark/workbench/policy.h"

struct BuiltIn {
    const char* name;
    // The game's: its function. Learned: the file its weights come from, and its policy.
    Action (*function)(const Info&);
    const char* weights_file;
    const std::shared_ptr<const Policy>& (*policy)();
};

// The built-in of that name, or null.
const BuiltIn* find_built_in(std::string_view name);
// A built-in made for match sides, under its name.
NamedController built_in_controller(const BuiltIn& built_in);
std::vector<std::string> built_in_controller_names();
// The names as a list to read: "dummy_shooter, simple_prediction, ...".
std::string built_in_controller_list();
