#include "sandbox/controller_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <seccomp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr auto LOAD_TIME = std::chrono::seconds(10);  // to load the library and start
constexpr auto SLICE = std::chrono::milliseconds(5);  // between looks at the process
// How long to look at the answer before sleeping: an honest one comes in microseconds, and a
// sleep costs another wake-up.
constexpr auto SPIN_TIME = std::chrono::microseconds(100);
constexpr auto STOP_TIME = std::chrono::milliseconds(200);  // for destroy() at the end

using Clock = ControllerProcess::Clock;

long nanoseconds(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

std::string signal_name(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal);
}

std::string system_call_name(int number) {
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    std::string text = name != nullptr ? name : "system call " + std::to_string(number);
    std::free(name);
    return text;
}

// A file descriptor, closed with its owner.
int memory_file(const char* name, std::size_t size) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) close(fd);
        throw ControllerLoadError(std::string("cannot make shared memory: ") +
                                  std::strerror(errno));
    }
    return fd;
}

}  // namespace

std::string sandbox_executable() {
    // Beside the program or module that holds this code (the arena, the Python module), or
    // where the build put it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&sandbox_executable), &info) != 0 &&
        info.dli_fname != nullptr) {
        const std::filesystem::path beside =
            std::filesystem::path(info.dli_fname).parent_path() / "sandlark-sandbox";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return SANDLARK_SANDBOX_BUILT;
}

ControllerProcess ControllerProcess::describe(const std::string& library) {
    return {library, "describe", true, 0, SandboxSettings{}};
}

ControllerProcess::ControllerProcess(const std::string& library, bool left, std::uint32_t seed,
                                     const SandboxSettings& settings)
    : ControllerProcess(library, "play", left, seed, settings) {}

ControllerProcess::ControllerProcess(const std::string& library, const char* mode, bool left,
                                     std::uint32_t seed, const SandboxSettings& settings)
    : settings(settings), left(left) {
    channel_fd = memory_file("sandlark-channel", sizeof(sandbox::Channel));
    void* memory =
        mmap(nullptr, sizeof(sandbox::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, channel_fd, 0);
    if (memory == MAP_FAILED) {
        close(channel_fd);
        throw ControllerLoadError(std::string("cannot map shared memory: ") + std::strerror(errno));
    }
    channel = new (memory) sandbox::Channel();
    output_fd = memory_file("sandlark-output", 0);

    // Its only descriptors: /dev/null to read, its captured output, its channel.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channel_fd, sandbox::CHANNEL_DESCRIPTOR);
    posix_spawn_file_actions_addclosefrom_np(&actions, sandbox::CHANNEL_DESCRIPTOR + 1);

    const std::string executable = sandbox_executable();
    std::vector<std::string> arguments = {executable, mode, library, std::to_string(getpid())};
    if (std::strcmp(mode, "play") == 0) {
        arguments.insert(arguments.end(), {left ? "0" : "1", std::to_string(seed),
                                           std::to_string(settings.memory_bytes)});
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Nothing of the caller's environment (which may hold secrets) but where libraries are.
    std::vector<std::string> environment;
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        environment.push_back(std::string("LD_LIBRARY_PATH=") + path);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const int error =
        posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid = -1;
        release();
        throw ControllerLoadError("cannot start the sandbox '" + executable +
                                  "': " + std::strerror(error));
    }
    try {
        wait_until_loaded();
    } catch (...) {
        release();
        throw;
    }
}

ControllerProcess::~ControllerProcess() {
    release();
}

void ControllerProcess::release() {
    if (pid > 0 && still_running()) {
        channel->stop.store(1);
        sandbox::wake(channel->request);
        const auto deadline = Clock::now() + STOP_TIME;
        while (still_running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (still_running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid = -1;
    if (channel != nullptr) munmap(channel, sizeof(sandbox::Channel));
    channel = nullptr;
    if (channel_fd >= 0) close(channel_fd);
    if (output_fd >= 0) close(output_fd);
    channel_fd = output_fd = -1;
}

bool ControllerProcess::still_running() {
    if (reaped) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return true;
    reaped = true;
    exit_status = status;
    return false;
}

std::string ControllerProcess::reason_for_end(int status) const {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU) return "ran out of CPU time";
        return "crashed (" + signal_name(signal) + ")";
    }
    const int code = WEXITSTATUS(status);
    const int call = channel->forbidden_call.load();
    if (code == 128 + SIGSYS && call >= 0) {
        return "made a forbidden system call (" + system_call_name(call) + ")";
    }
    return "exited with status " + std::to_string(code);
}

void ControllerProcess::wait_until_loaded() {
    const auto deadline = Clock::now() + LOAD_TIME;
    while (channel->state.load() == static_cast<std::uint32_t>(sandbox::HostState::loading)) {
        if (!still_running()) {
            throw ControllerLoadError(reason_for_end(exit_status) + " while loading");
        }
        if (Clock::now() > deadline) {
            throw ControllerLoadError("did not load within " + std::to_string(LOAD_TIME.count()) +
                                      " s");
        }
        sandbox::wait_while_equal(channel->state, 0, nanoseconds(SLICE));
    }
    const std::string text(channel->text, strnlen(channel->text, sizeof channel->text));
    if (channel->state.load() == static_cast<std::uint32_t>(sandbox::HostState::failed)) {
        throw ControllerLoadError(text);
    }
    name_ = text;
}

void ControllerProcess::fail(const std::string& reason) {
    if (still_running()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        reaped = true;
    }
    failure = reason;
    throw ControllerForfeit(left, reason);
}

void ControllerProcess::ask(const sandlark_observation& observation) {
    if (!failure.empty()) throw ControllerForfeit(left, failure);
    channel->observation = observation;
    ++requests;
    channel->request.store(requests);
    sandbox::wake(channel->request);
    waiting = true;
    asked_at = Clock::now();
}

sandlark_action ControllerProcess::answer() {
    if (!failure.empty()) throw ControllerForfeit(left, failure);
    waiting = false;
    while (Clock::now() - asked_at < SPIN_TIME) {
        if (channel->answered.load() == requests) return channel->action;
    }
    const std::uint32_t previous = requests - 1;
    const auto start = asked_at;
    while (channel->answered.load() != requests) {
        const auto waited = Clock::now() - start;
        if (waited > settings.answer_budget) {
            fail("took longer than its time budget of " +
                 std::to_string(settings.answer_budget.count()) + " ms to answer");
        }
        if (!still_running()) fail(reason_for_end(exit_status));
        // Said before looking again, so that an answer after the look brings a wake-up.
        channel->match_sleeping.store(1);
        if (channel->answered.load() == previous) {
            sandbox::wait_while_equal(
                channel->answered, previous,
                nanoseconds(std::min<Clock::duration>(SLICE, settings.answer_budget - waited)));
        }
        channel->match_sleeping.store(0);
    }
    return channel->action;
}

std::string ControllerProcess::output(std::size_t bytes) const {
    std::string text(bytes, '\0');
    const ssize_t got = pread(output_fd, text.data(), bytes, 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}
