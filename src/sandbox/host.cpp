// sandlark-sandbox: the process a controller library runs in, one per match side.
//
//     sandlark-sandbox describe LIBRARY PARENT_PID MEMORY_BYTES
//     sandlark-sandbox play LIBRARY PARENT_PID MEMORY_BYTES SIDE SEED
//
// PARENT_PID is 0 when the process that started it is outside its PID namespace. It finds its
// channel on descriptor 3, limits itself and installs the first system-call filter before the
// library's first instruction, checks what the library asks of memory, loads it (and to play,
// makes the controller's state), locks itself down with the second filter, says it is ready and
// answers every request until the match ends. Nothing it runs can reach the match's memory or
// descriptors but the channel.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel.h"
#include "elf_check.h"
#include "lockdown.h"

namespace {

using sandbox::Channel;
using sandbox::HostState;

constexpr int EXIT_USAGE = 64;

// The library's controller, of either version.
struct Loaded {
    const sandlark_controller* v1 = nullptr;
    const sandlark_controller_v2* v2 = nullptr;
};

void say(Channel& channel, HostState state, const std::string& text) {
    std::snprintf(channel.text, sizeof channel.text, "%s", text.c_str());
    channel.state.store(static_cast<std::uint32_t>(state));
    sandbox::wake(channel.state);
}

[[noreturn]] void refuse(Channel& channel, const std::string& why) {
    say(channel, HostState::failed, why);
    std::_Exit(0);
}

void check_abi(Channel& channel, std::uint32_t built_for, std::uint32_t entry_point_takes) {
    if (built_for == entry_point_takes) return;
    refuse(channel,
           "was built for controller ABI " + std::to_string(built_for) + ", this Sandlark takes " +
               std::to_string(SANDLARK_CONTROLLER_ABI) + " (sandlark_get_controller) and " +
               std::to_string(SANDLARK_CONTROLLER_ABI_2) + " (sandlark_get_controller_v2)");
}

Loaded load(Channel& channel, const char* path) {
    const std::string unsafe = sandbox::unsafe_memory_request(path);
    if (!unsafe.empty()) refuse(channel, unsafe);
    // RTLD_NOW: an unresolved symbol is found here, not in the middle of a match.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        refuse(channel, std::string("cannot be loaded as a shared library (") +
                            (why ? why : "unknown reason") + ")");
    }
    using V1 = const sandlark_controller* (*)();
    using V2 = const sandlark_controller_v2* (*)();
    Loaded loaded;
    if (auto entry = reinterpret_cast<V2>(dlsym(library, "sandlark_get_controller_v2"))) {
        loaded.v2 = entry();
        if (loaded.v2 == nullptr)
            refuse(channel, "sandlark_get_controller_v2 returned no controller");
        check_abi(channel, loaded.v2->abi_version, SANDLARK_CONTROLLER_ABI_2);
        if (loaded.v2->act == nullptr) refuse(channel, "gives no act function");
    } else if (auto entry = reinterpret_cast<V1>(dlsym(library, "sandlark_get_controller"))) {
        loaded.v1 = entry();
        if (loaded.v1 == nullptr) refuse(channel, "sandlark_get_controller returned no controller");
        check_abi(channel, loaded.v1->abi_version, SANDLARK_CONTROLLER_ABI);
        if (loaded.v1->act == nullptr) refuse(channel, "gives no act function");
    } else {
        refuse(channel, "does not export sandlark_get_controller");
    }
    return loaded;
}

// The controller's state for the match, made while loading.
void* create(const Loaded& controller, int side, std::uint32_t seed) {
    if (controller.v2 == nullptr || controller.v2->create == nullptr) return nullptr;
    return controller.v2->create(side, seed);
}

[[noreturn]] void play(Channel& channel, const Loaded& controller, void* state) {
    std::uint32_t answered = 0;
    while (true) {
        std::uint32_t request;
        while ((request = channel.request.load()) == answered && channel.stop.load() == 0) {
            sandbox::wait_while_equal(channel.request, answered, -1);
        }
        if (channel.stop.load() != 0) break;
        const sandlark_observation observation = channel.observation;
        if (controller.v2 != nullptr) {
            channel.action = controller.v2->act(state, &observation);
        } else {
            const sandlark_info info = sandlark_info_of(&observation);
            channel.action = controller.v1->act(&info);
        }
        answered = request;
        channel.answered.store(answered);
        if (channel.match_sleeping.load() != 0) sandbox::wake(channel.answered);
    }
    if (controller.v2 != nullptr && controller.v2->destroy != nullptr) {
        controller.v2->destroy(state);
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool describe = argc == 5 && std::strcmp(argv[1], "describe") == 0;
    const bool plays = argc == 7 && std::strcmp(argv[1], "play") == 0;
    if (!describe && !plays) {
        std::fputs("sandlark-sandbox is started by Sandlark for each controller library\n", stderr);
        return EXIT_USAGE;
    }
    // Nothing but its output and its channel, whatever started it left open.
    close_range(sandbox::CHANNEL_DESCRIPTOR + 1, ~0U, 0);
    void* memory = mmap(nullptr, sizeof(Channel), PROT_READ | PROT_WRITE, MAP_SHARED,
                        sandbox::CHANNEL_DESCRIPTOR, 0);
    if (memory == MAP_FAILED) return EXIT_USAGE;
    Channel& channel = *static_cast<Channel*>(memory);
    channel.started.store(1);

    sandbox::Limits limits;
    limits.memory_bytes = std::strtoull(argv[4], nullptr, 10);
    if (!sandbox::limit(limits, static_cast<pid_t>(std::atol(argv[3])))) {
        refuse(channel, "cannot limit its process");
    }
    if (!sandbox::give_up_privileges()) refuse(channel, "cannot drop its privileges");
    // No process of the same user may read this one's memory or descriptors through /proc, nor
    // attach to it: unconfined, the other side's sandbox runs as the same user.
    if (prctl(PR_SET_DUMPABLE, 0) != 0) refuse(channel, "cannot close its memory to others");
    sandbox::report_memory_exhaustion(limits, channel.out_of_memory);
    if (!sandbox::confine_loading(channel)) {
        refuse(channel, "cannot filter its process's system calls");
    }
    const Loaded controller = load(channel, argv[2]);
    if (describe) {
        const char* name = controller.v2 ? controller.v2->name : controller.v1->name;
        say(channel, HostState::ready, name != nullptr ? std::string(name, strnlen(name, 64)) : "");
        return 0;
    }
    void* state = create(controller, std::atoi(argv[5]),
                         static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10)));
    if (!sandbox::lock_down(channel)) refuse(channel, "cannot lock its process down");
    say(channel, HostState::ready, "");
    play(channel, controller, state);
}
