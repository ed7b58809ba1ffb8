/*
 * Turns a user's text into a callable controller, either from the built-in table or from a shared
 * library. The text alone decides which, before the disk is looked at. A library is opened, asked
 * for its description and checked step by step, and any failure throws with the reason. On success
 * the returned function shares ownership of the library, which stays loaded until the last copy of
 * that function is gone.
 */
#include "controller_library.h"

#include <dlfcn.h>
#include <sandlark/controller.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr std::size_t MAX_NAME_BYTES = 64;

// An open shared library, closed with its last owner.
class SharedLibrary {
  public:
    // Takes ownership of a handle that must not be null; open_library tests it first.
    explicit SharedLibrary(void* handle) : handle(handle) {}
    ~SharedLibrary() { dlclose(handle); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    void* symbol(const char* name) const { return dlsym(handle, name); }

  private:
    void* handle;
};

// Both "bots/ace" and "ace.so" count as libraries, while plain "ace" is looked up among the
// built-ins.
bool names_a_library(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.ends_with(".so");
}

NamedController built_in(std::string_view name) {
    for (const BuiltInController& controller : BUILT_IN_CONTROLLERS) {
        if (name == controller.name) return {controller.name, controller.function};
    }
    std::string known;
    for (const BuiltInController& controller : BUILT_IN_CONTROLLERS) {
        // The separator goes before each name but the first, giving "dummy_shooter,
        // simple_prediction".
        known += known.empty() ? "" : ", ";
        known += controller.name;
    }
    throw ControllerError("unknown controller '" + std::string(name) + "' (built-in: " + known +
                          "; a library is named by a path, such as ./my_controller.so)");
}

// The library's own name, kept to printable ASCII so that reports stay one line; the file's
// stem when it gives none.
std::string display_name(const char* name, const std::filesystem::path& path) {
    std::string shown;
    for (const char* c = name; c != nullptr && *c != '\0' && shown.size() < MAX_NAME_BYTES; ++c) {
        shown += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    }
    // For "./bots/ace.so" the stem is "ace".
    return shown.empty() ? path.stem().string() : shown;
}

// The file tests come first to give clearer messages than the loader's. They use the error_code
// overloads, so a failing lookup ends in a ControllerError rather than a filesystem exception.
std::shared_ptr<SharedLibrary> open_library(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw ControllerError("controller library '" + path + "': no such file");
    }
    if (!std::filesystem::is_regular_file(path, error)) {
        throw ControllerError("controller library '" + path + "' is not a file");
    }
    // RTLD_NOW: an unresolved symbol is found here, not in the middle of a match.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* why = dlerror();
        throw ControllerError("controller library '" + path +
                              "' cannot be loaded as a shared library (" +
                              (why ? why : "unknown reason") + ")");
    }
    return std::make_shared<SharedLibrary>(handle);
}

NamedController from_library(std::string_view name_or_path) {
    const std::string path(name_or_path);
    // dlopen searches the library path for a name without '/': make it a path of its own.
    const std::string opened = path.find('/') == std::string::npos ? "./" + path : path;
    // From here on a throw drops the only owner and closes the library again.
    std::shared_ptr<SharedLibrary> library = open_library(opened);

    using Entry = const sandlark_controller* (*)();
    auto entry = reinterpret_cast<Entry>(library->symbol("sandlark_get_controller"));
    if (entry == nullptr) {
        throw ControllerError("controller library '" + path +
                              "' does not export sandlark_get_controller");
    }
    const sandlark_controller* description = entry();
    if (description == nullptr) {
        throw ControllerError("controller library '" + path +
                              "': sandlark_get_controller returned no controller");
    }
    // Checked before act and name are read, since another ABI version may lay out the rest of the
    // description differently.
    if (description->abi_version != SANDLARK_CONTROLLER_ABI) {
        throw ControllerError("controller library '" + path + "' was built for controller ABI " +
                              std::to_string(description->abi_version) + ", this Sandlark takes " +
                              std::to_string(SANDLARK_CONTROLLER_ABI));
    }
    if (description->act == nullptr) {
        throw ControllerError("controller library '" + path + "' gives no act function");
    }

    auto act = description->act;
    // Captures the library by value: act points into its code, and calling it after dlclose would
    // jump into unmapped memory. Copies of the function share this one handle.
    Controller function = [library, act](const Info& info) {
        // Copies field by field into the plain C struct, so the library never depends on the
        // layout of Info or b2Vec2.
        const sandlark_info seen{{info.player_position.x, info.player_position.y},
                                 {info.ball_position.x, info.ball_position.y},
                                 {info.ball_velocity.x, info.ball_velocity.y}};
        const sandlark_action action = act(&seen);
        // C has the jump as a number; any nonzero value counts as true.
        return Action{action.jump != 0, action.target_x};
    };
    // The name is copied into a string of its own, so it does not depend on the library's memory.
    return {display_name(description->name, path), std::move(function)};
}

}  // namespace

NamedController load_controller(std::string_view name_or_path) {
    return names_a_library(name_or_path) ? from_library(name_or_path) : built_in(name_or_path);
}
