/*
 * Turns the name a user gives into a NamedController: weights played in this process, a library
 * run through a ControllerProcess, or a built-in. load_controller picks the kind from the spelling
 * alone, and the bad names and files it detects come out as ControllerError. A library is asked
 * for its name once, here; its maker then creates a process for each side of each match.
 */
#include "sandlark/workbench/controller_library.h"

#include <filesystem>
#include <system_error>

#include "sandlark/physics.h"
#include "sandlark/text.h"
#include "sandlark/workbench/built_ins.h"
#include "sandlark/workbench/observation.h"
#include "sandlark/workbench/policy.h"

namespace {

constexpr std::size_t MAX_NAME_BYTES = 64;

bool names_weights(std::string_view name) {
    return name.ends_with(".weights");
}

// A weights file plays in the process: it is data, checked as it is read, never code.
NamedController from_weights(std::string_view path) {
    try {
        return policy_controller(std::filesystem::path(path).stem().string(),
                                 policy_from_file(std::string(path)));
    } catch (const std::invalid_argument& error) {
        // Only std::invalid_argument is turned into a ControllerError; another exception passes
        // through unchanged.
        throw ControllerError(error.what());
    }
}

bool names_a_library(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.ends_with(".so");
}

NamedController built_in(std::string_view name) {
    if (const BuiltIn* found = find_built_in(name)) return built_in_controller(*found);
    throw ControllerError("unknown controller '" + sandlark::printable(std::string(name)) +
                          "' (built-in: " + built_in_controller_list() +
                          "; a library is named by a path, such as ./my_controller.so)");
}

// The library's own name, at most 64 bytes of it, fit to print; the file's stem when it gives
// none.
std::string display_name(const std::string& name, const std::filesystem::path& path) {
    const std::string shown = sandlark::untrusted_text(name, MAX_NAME_BYTES);
    return shown.empty() ? sandlark::untrusted_text(path.stem().string(), MAX_NAME_BYTES) : shown;
}

// How a library is named in messages: its path as given, fit to print whatever it holds.
std::string named(const std::string& path) {
    return "controller library '" + sandlark::printable(path) + "'";
}

void check_file(const std::string& path) {
    // With an error_code these calls return false on failure instead of throwing, so a path that
    // cannot be examined is reported as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw ControllerError(named(path) + ": no such file");
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ControllerError(named(path) + " is not a file");
    }
}

NamedController from_library(std::string_view name_or_path, const SandboxSettings& settings) {
    const std::string path(name_or_path);
    check_file(path);
    // The process loads it by its full path: never through the library search path.
    const std::string full_path = std::filesystem::absolute(path).lexically_normal().string();
    std::string name;
    try {
        name = ControllerProcess::describe(full_path, settings).name();
    } catch (const ControllerLoadError& error) {
        throw ControllerError(named(path) + " " + sandlark::printable(error.what()));
    }
    SandboxSettings in_a_match = settings;
    // Only the copy used in matches gets this interval; describe() ran with the settings as given.
    in_a_match.answer_interval = std::chrono::duration<double>(physics::FRAME_TIME);  // one a frame
    // The path and settings are captured by value, so the maker can outlive this call. Every call
    // makes a new process, so two sides or two matches never share one.
    ControllerMaker make = [full_path, in_a_match](const MatchSide& side) {
        auto process =
            std::make_shared<ControllerProcess>(full_path, side.left, side.seed, in_a_match);
        // The match is held by reference, so this must not run once the match is gone. The process
        // is shared and lives as long as a closure or SideController still holds it.
        auto ask = [process, &match = side.match, left = side.left] {
            process->ask(observe_match(match, left));
        };
        Controller function = [process, ask](const Info&) {
            // If the question was not put ahead of time through ask, it is put now, before the
            // answer is read.
            if (!process->asked()) ask();
            const sandlark_action action = process->answer();
            return Action{action.jump != 0, action.target_x};
        };
        return SideController{std::move(function), std::move(process), std::move(ask)};
    };
    return {display_name(name, path), std::move(make)};
}

}  // namespace

NamedController load_controller(std::string_view name_or_path, const SandboxSettings& settings) {
    // Tested first, because ./a.weights has a slash and would also pass names_a_library.
    if (names_weights(name_or_path)) return from_weights(name_or_path);
    return names_a_library(name_or_path) ? from_library(name_or_path, settings)
                                         : built_in(name_or_path);
}

// The two lists run in parallel, so given must be at least as long as names. For names a, b, a the
// clash is found at i = 2, j = 0, and the message quotes given[0] and given[2].
void check_distinct_names(const std::vector<std::string>& given,
                          const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (names[i] != names[j]) continue;
            throw ControllerError("'" + sandlark::printable(given[j]) + "' and '" +
                                  sandlark::printable(given[i]) + "' are both named '" +
                                  sandlark::printable(names[i]) +
                                  "': a tournament's entrants need names of their own");
        }
    }
}
