#include "sandlark/sandbox/controller_process.h"

#include <fcntl.h>
#include <seccomp.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "channel.h"
#include "confinement.h"
#include "sandlark/text.h"

namespace {

constexpr auto SLICE = std::chrono::milliseconds(5);  // between looks at the process
// How long to look at the answer before sleeping: an honest one comes in microseconds, and a
// sleep costs another wake-up.
constexpr auto SPIN_TIME = std::chrono::microseconds(100);
constexpr auto STOP_TIME = std::chrono::milliseconds(200);  // for destroy() at the end
constexpr std::size_t TEXT_SHOWN = 200;  // bytes of a failure text the process wrote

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

// A memory file of `size` bytes.
int memory_file(const char* name, std::size_t size, unsigned flags) {
    const int fd = memfd_create(name, MFD_CLOEXEC | flags);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) close(fd);
        throw ControllerLoadError(std::string("cannot make shared memory: ") +
                                  std::strerror(errno));
    }
    return fd;
}

// A descriptor closed with its owner.
struct FileDescriptor {
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
};

// A copy numbered above every descriptor the process is given: given straight, a descriptor
// could take the number of another before that one is given.
FileDescriptor copy_above_given(int fd) {
    FileDescriptor copy(fcntl(fd, F_DUPFD_CLOEXEC, sandbox::LIBRARY_DESCRIPTOR + 1));
    if (copy.fd < 0) {
        throw ControllerLoadError(std::string("cannot copy a descriptor: ") + std::strerror(errno));
    }
    return copy;
}

// A file to copy into the sandbox: a regular one of at most `most_bytes`, looked at through the
// descriptor that is then copied, so that what was checked is what is copied.
FileDescriptor open_for_reading(const std::string& path, std::size_t most_bytes) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        throw ControllerLoadError("cannot be opened: " + std::string(std::strerror(errno)));
    }
    struct stat about {};
    if (fstat(file.fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        throw ControllerLoadError("is not a regular file");
    }
    if (static_cast<std::size_t>(about.st_size) > most_bytes) {
        throw ControllerLoadError(
            sandlark::format("is %.1f MiB, more than a controller library may be (%zu MiB)",
                             static_cast<double>(about.st_size) / (1 << 20), most_bytes >> 20));
    }
    return copy_above_given(file.fd);
}

// The channel's memory, whose size the process cannot change: a shrunk file would fault every
// access of the match to it.
int channel_file() {
    const int fd = memory_file("sandlark-channel", sizeof(sandbox::Channel), MFD_ALLOW_SEALING);
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        throw ControllerLoadError(std::string("cannot seal shared memory: ") +
                                  std::strerror(errno));
    }
    return fd;
}

// No process of the same user may read this one's memory or environment through /proc, nor
// attach to it: it holds the results, and perhaps secrets in its environment.
void protect_host() {
    static std::once_flag once;
    std::call_once(once, [] { prctl(PR_SET_DUMPABLE, 0); });
}

// A process's parent, from /proc; -1 if it cannot be read.
pid_t parent_of(long process) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", process);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return -1;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const char* end_of_name = read ? std::strrchr(line, ')') : nullptr;
    int parent = -1;
    if (end_of_name == nullptr || std::sscanf(end_of_name + 1, " %*c %d", &parent) != 1) return -1;
    return parent;
}

std::chrono::milliseconds milliseconds_in(std::chrono::steady_clock::duration time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time);
}

// Seconds as people write them: 2, 0.5.
std::string seconds_text(std::chrono::milliseconds time) {
    return sandlark::format("%g", static_cast<double>(time.count()) / 1000.0);
}

// Why a process that sleeps or waits past the cap on its budget's CPU time ended.
std::string kept_waiting(std::chrono::milliseconds budget, const char* for_what) {
    return "kept the match waiting more than " +
           seconds_text(budget * SandboxSettings::WAITING_CAP) + " s " + for_what + " (" +
           std::to_string(SandboxSettings::WAITING_CAP) + " times its budget)";
}

// Why a confined library did not load, and, where the loader missed a library that the system
// does not have, why it is missing: the sandbox holds the library's own file and the system's
// libraries alone, so a companion beside it is not there.
std::string confined_loading_failure(const std::string& why) {
    if (why.find("cannot open shared object file") == std::string::npos) return why;
    return why +
           ": confined, a library sees only its own file and the system's libraries, so a "
           "companion beside it is not there (link it in statically, or give --unconfined)";
}

}  // namespace

std::string sandbox_executable() {
    // Beside the program or module that holds this code (the arena, the Python module), or
    // where the build put it; always an absolute path. The file holding this code is read from
    // the kernel's table of the process's mappings: the name the program was started by
    // (dladdr's for the main program) may be a bare one that would be looked up in the working
    // folder, where anyone's files may be.
    const auto here = reinterpret_cast<std::uintptr_t>(&sandbox_executable);
    if (std::FILE* maps = std::fopen("/proc/self/maps", "re")) {
        char line[4096 + 128];
        std::string holder;
        while (holder.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
            unsigned long start = 0;
            unsigned long end = 0;
            int path_at = 0;
            if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2 ||
                here < start || here >= end || line[path_at] != '/') {
                continue;
            }
            holder.assign(line + path_at);
            while (!holder.empty() && holder.back() == '\n') holder.pop_back();
        }
        std::fclose(maps);
        const std::filesystem::path beside =
            std::filesystem::path(holder).parent_path() / "sandlark-sandbox";
        if (!holder.empty() && beside.is_absolute() && access(beside.c_str(), X_OK) == 0) {
            return beside;
        }
    }
    return SANDLARK_SANDBOX_BUILT;
}

ControllerProcess ControllerProcess::describe(const std::string& library,
                                              const SandboxSettings& settings) {
    return {library, "describe", true, 0, settings};
}

ControllerProcess::ControllerProcess(const std::string& library, bool left, std::uint32_t seed,
                                     const SandboxSettings& settings)
    : ControllerProcess(library, "play", left, seed, settings) {}

ControllerProcess::ControllerProcess(const std::string& library, const char* mode, bool left,
                                     std::uint32_t seed, const SandboxSettings& settings)
    : settings(settings), left(left) {
    protect_host();
    channel_fd = channel_file();
    void* memory =
        mmap(nullptr, sizeof(sandbox::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, channel_fd, 0);
    if (memory == MAP_FAILED) {
        close(channel_fd);
        throw ControllerLoadError(std::string("cannot map shared memory: ") + std::strerror(errno));
    }
    channel = new (memory) sandbox::Channel();
    output_fd = memory_file("sandlark-output", 0, 0);

    // Confined, the process's parent is outside its PID namespace: it checks for none.
    const std::string parent = settings.unconfined ? std::to_string(getpid()) : "0";
    std::vector<std::string> command = {sandbox_executable(), mode, library, parent,
                                        std::to_string(settings.memory_bytes)};
    if (std::strcmp(mode, "play") == 0) {
        command.insert(command.end(), {left ? "0" : "1", std::to_string(seed)});
    }
    try {
        start(library, std::move(command));
        wait_until_loaded();
        hold_namespace();
    } catch (...) {
        hold_namespace();
        release();
        throw;
    }
}

void ControllerProcess::start(const std::string& library, std::vector<std::string> command) {
    // Its only descriptors: /dev/null to read, its captured output, its channel; confined,
    // bubblewrap's report of the process it made and the two files it copies in.
    std::vector<std::pair<FileDescriptor, int>> given;  // a copy, and the number it is given as
    given.emplace_back(copy_above_given(output_fd), STDOUT_FILENO);
    given.emplace_back(copy_above_given(output_fd), STDERR_FILENO);
    given.emplace_back(copy_above_given(channel_fd), sandbox::CHANNEL_DESCRIPTOR);
    if (!settings.unconfined) {
        given.emplace_back(open_for_reading(command.front(), SandboxSettings::MOST_LIBRARY_BYTES),
                           sandbox::EXECUTABLE_DESCRIPTOR);
        given.emplace_back(open_for_reading(library, SandboxSettings::MOST_LIBRARY_BYTES),
                           sandbox::LIBRARY_DESCRIPTOR);
        int info[2] = {-1, -1};
        if (pipe2(info, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw ControllerLoadError(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        info_fd = info[0];
        const FileDescriptor write_end(info[1]);
        given.emplace_back(copy_above_given(write_end.fd), sandbox::INFO_DESCRIPTOR);
        command = sandbox::confined_command(command, library, geteuid() == 0);
    } else {
        open_for_reading(library, SandboxSettings::MOST_LIBRARY_BYTES);  // one rule in both modes
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (const auto& [copy, number] : given) {
        posix_spawn_file_actions_adddup2(&actions, copy.fd, number);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, sandbox::LIBRARY_DESCRIPTOR + 1);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Nothing of the caller's environment (which may hold secrets); unconfined, where the
    // libraries are.
    std::vector<std::string> environment;
    const char* library_path = std::getenv("LD_LIBRARY_PATH");
    if (settings.unconfined && library_path != nullptr) {
        environment.push_back(std::string("LD_LIBRARY_PATH=") + library_path);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) return;
    pid = -1;
    const std::string why = std::string("cannot start ") + argv[0] + ": " + std::strerror(error);
    if (settings.unconfined) throw ControllerLoadError(why);
    throw ConfinementError(sandbox::confinement_refusal(why));
}

ControllerProcess::~ControllerProcess() {
    release();
}

// bubblewrap reports the process it made, the first of the new PID namespace, as soon as it has
// made it. Held by a pidfd, it can be ended directly: the kernel then ends every process in its
// namespace, whatever became of bubblewrap.
void ControllerProcess::hold_namespace() {
    if (info_fd < 0 || namespace_fd >= 0 || reaped) return;
    char text[512] = {};
    const ssize_t got = read(info_fd, text, sizeof text - 1);
    const char* field = got > 0 ? std::strstr(text, "\"child-pid\":") : nullptr;
    if (field == nullptr) return;
    const long child = std::strtol(field + std::strlen("\"child-pid\":"), nullptr, 10);
    if (child <= 0) return;
    namespace_pid = child;
    namespace_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    // The number may have ended and gone to another process meanwhile: held only if, once
    // held, it is bubblewrap's child (bubblewrap, not reaped yet, keeps its own number, and
    // starts no other child; a pidfd never signals a process that took the number later).
    if (namespace_fd >= 0 && parent_of(child) != pid) {
        close(namespace_fd);
        namespace_fd = -1;
    }
}

// Ends the process for good: the namespace's first process (and with it all inside), then
// bubblewrap or the unconfined sandbox.
void ControllerProcess::kill_process() {
    if (namespace_fd >= 0) syscall(SYS_pidfd_send_signal, namespace_fd, SIGKILL, nullptr, 0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    reaped = true;
}

void ControllerProcess::finish() {
    if (pid > 0 && still_running()) {
        channel->stop.store(1);
        sandbox::wake(channel->request);
        const auto deadline = Clock::now() + STOP_TIME;
        while (still_running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (still_running()) kill_process();
    }
}

void ControllerProcess::release() {
    finish();
    if (namespace_fd >= 0) {
        // Ended with the sandbox, or by it; never left running.
        syscall(SYS_pidfd_send_signal, namespace_fd, SIGKILL, nullptr, 0);
        close(namespace_fd);
    }
    if (info_fd >= 0) close(info_fd);
    if (schedstat_fd >= 0) close(schedstat_fd);
    namespace_fd = info_fd = schedstat_fd = -1;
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
    // Confined, bubblewrap passes on the sandbox's end as a shell does: a signal as 128 + it.
    int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    if (!settings.unconfined && code > 128 && code < 128 + NSIG) signal = code - 128;
    const int call = channel->forbidden_call.load();
    if (signal == SIGSYS || (code == 128 + SIGSYS && call >= 0)) {
        return "made a forbidden system call" +
               (call >= 0 ? " (" + system_call_name(call) + ")" : std::string());
    }
    if (signal != 0 && channel->out_of_memory.load() != 0) {
        return "used more than " + std::to_string(settings.memory_bytes >> 20) + " MiB";
    }
    if (signal == SIGXCPU) return "ran out of CPU time";
    if (signal != 0) return "crashed (" + signal_name(signal) + ")";
    return "exited with status " + std::to_string(code);
}

void ControllerProcess::wait_until_loaded() {
    const auto deadline = Clock::now() + settings.load_budget * SandboxSettings::WAITING_CAP;
    const auto loading = static_cast<std::uint32_t>(sandbox::HostState::loading);
    while (channel->state.load() == loading) {
        if (!still_running()) {
            // bubblewrap could not make the sandbox, and says why on the output.
            if (channel->started.load() == 0 && !settings.unconfined) {
                const std::string said = output(TEXT_SHOWN);
                throw ConfinementError(sandbox::confinement_refusal(
                    sandlark::untrusted_text(said.substr(0, said.find('\n')), TEXT_SHOWN)));
            }
            throw ControllerLoadError(reason_for_end(exit_status) + " while loading");
        }
        if (cpu_time() > settings.load_budget) {
            throw ControllerLoadError("took longer than " + seconds_text(settings.load_budget) +
                                      " s to load");
        }
        if (Clock::now() > deadline) {
            throw ControllerLoadError(kept_waiting(settings.load_budget, "to load"));
        }
        sandbox::wait_while_equal(channel->state, loading, nanoseconds(SLICE));
    }
    const std::string text = sandlark::untrusted_text(
        std::string(channel->text, strnlen(channel->text, sizeof channel->text)), TEXT_SHOWN);
    switch (static_cast<sandbox::HostState>(channel->state.load())) {
        case sandbox::HostState::ready: name_ = text; return;
        case sandbox::HostState::failed:
            throw ControllerLoadError(settings.unconfined ? text : confined_loading_failure(text));
        default: throw ControllerLoadError("broke its channel while loading");
    }
}

void ControllerProcess::fail(const std::string& reason) {
    if (still_running()) kill_process();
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
    cpu_at_ask = cpu_time();
    if (requests == 1) cpu_at_first_ask = cpu_at_ask;
    // Threads that spin between requests cost the machine as much as thinking does: over the
    // match, all its threads' CPU time together stays within what its bank allows.
    if (cpu_at_ask - cpu_at_first_ask > time_bank()) {
        fail("used " + seconds_text(milliseconds_in(cpu_at_ask - cpu_at_first_ask)) +
             " s of CPU time over the match, more than its time bank allows (" +
             seconds_text(milliseconds_in(time_bank())) + " s)");
    }
}

// The process the library runs in: unconfined the one started, confined the child of the
// namespace's first process. Its CPU clock counts all its threads.
ControllerProcess::Clock::duration ControllerProcess::cpu_time() {
    if (library_pid <= 0) {
        hold_namespace();
        pid_t found = settings.unconfined ? pid : -1;
        if (!settings.unconfined && namespace_pid > 0) {
            char path[96];
            std::snprintf(path, sizeof path, "/proc/%ld/task/%ld/children", namespace_pid,
                          namespace_pid);
            if (std::FILE* file = std::fopen(path, "r")) {
                if (std::fscanf(file, "%d", &found) != 1) found = -1;
                std::fclose(file);
            }
        }
        if (found <= 0 || clock_getcpuclockid(found, &cpu_clock) != 0) return {};
        library_pid = found;
        const std::string schedstat = "/proc/" + std::to_string(found) + "/schedstat";
        schedstat_fd = open(schedstat.c_str(), O_RDONLY | O_CLOEXEC);
    }
    timespec used{};
    if (clock_gettime(cpu_clock, &used) != 0) return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// The second figure of /proc/PID/schedstat (the process's main thread): nanoseconds spent
// runnable on a run queue, waiting for a CPU. 0 where the kernel keeps no such figures.
ControllerProcess::Clock::duration ControllerProcess::time_kept_from_running() const {
    char text[96] = {};
    if (schedstat_fd < 0 || pread(schedstat_fd, text, sizeof text - 1, 0) <= 0) return {};
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return {};
    return std::chrono::nanoseconds(waiting);
}

// What a wait that began at `entered` costs the bank: the match's time, less what the machine's
// load kept the library from running meanwhile (other processes, or the library's own threads,
// whose CPU time the bank bounds apart).
ControllerProcess::Clock::duration ControllerProcess::charge_for_wait(
    Clock::time_point entered, Clock::duration kept_before) const {
    const auto waited = Clock::now() - entered;
    const auto kept = time_kept_from_running() - kept_before;
    return waited - std::clamp(kept, Clock::duration::zero(), waited);
}

ControllerProcess::Clock::duration ControllerProcess::time_bank() const {
    const std::chrono::duration<double> played =
        static_cast<double>(requests) * settings.answer_interval;
    // It starts with the longest one answer may keep the match waiting, so that an answer's own
    // limits speak first.
    return settings.answer_budget * SandboxSettings::WAITING_CAP +
           std::chrono::duration_cast<Clock::duration>(played *
                                                       (settings.time_bank_percent / 100.0));
}

sandlark_action ControllerProcess::answer() {
    if (!failure.empty()) throw ControllerForfeit(left, failure);
    waiting = false;
    // Only the time the match waits counts against the bank, not what the process thought
    // while the match did its own work.
    const auto entered = Clock::now();
    while (Clock::now() - asked_at < SPIN_TIME) {
        if (channel->answered.load() == requests) {
            waited_in_all += Clock::now() - entered;
            return channel->action;
        }
    }
    const std::uint32_t previous = requests - 1;
    // Each side is charged its own time alone: the budget is the CPU time the process used since
    // it was asked (what a loaded machine keeps it waiting for costs it nothing), and the cap on
    // the wall time counts from when the match starts waiting for this side, not from the
    // request (the match may have waited for the other side first).
    const auto cap = settings.answer_budget * SandboxSettings::WAITING_CAP;
    const auto kept_before = time_kept_from_running();
    while (channel->answered.load() != requests) {
        const auto waited = Clock::now() - entered;
        if (cpu_time() - cpu_at_ask > settings.answer_budget) {
            fail("took longer than its time budget of " +
                 std::to_string(settings.answer_budget.count()) + " ms to answer");
        }
        if (waited > cap) fail(kept_waiting(settings.answer_budget, "for an answer"));
        if (waited_in_all + charge_for_wait(entered, kept_before) > time_bank()) {
            const auto bank = milliseconds_in(time_bank());
            fail("used its time bank (" + seconds_text(bank) + " s)");
        }
        if (!still_running()) fail(reason_for_end(exit_status));
        // Said before looking again, so that an answer after the look brings a wake-up.
        channel->match_sleeping.store(1);
        if (channel->answered.load() == previous) {
            sandbox::wait_while_equal(channel->answered, previous,
                                      nanoseconds(std::min<Clock::duration>(SLICE, cap - waited)));
        }
        channel->match_sleeping.store(0);
    }
    waited_in_all += charge_for_wait(entered, kept_before);
    return channel->action;
}

std::string ControllerProcess::output(std::size_t bytes) const {
    std::string text(bytes, '\0');
    const ssize_t got = pread(output_fd, text.data(), bytes, 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}
