// A controller library in a process of its own (sandlark-sandbox, confined by bubblewrap), one
// per match side: the match hands it each observation and takes its answer over shared memory.
// Whatever the library does (crash, exit, hang, break the sandbox's rules) ends its process,
// never the match's: answer() then throws ControllerForfeit, saying why. Every text that comes
// from the process (its name, why it failed, what it printed) is untrusted.
#pragma once

#include <sandlark/controller.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sandbox {
struct Channel;
}

// What the match needs of a controller's process. The budgets count the CPU time of the
// library's process (all its threads), so that a loaded machine costs an honest library nothing;
// a library that sleeps or waits ends at WAITING_CAP times a budget of the match's time. The
// time bank counts the match's waits less what the machine's load kept the library from running,
// and bounds the CPU time its threads use over the match, between requests too.
struct SandboxSettings {
    static constexpr int WAITING_CAP = 4;
    // Confined, each side's sandbox holds a copy of the library's file in memory: a controller
    // library is refused beyond this, however little of it is code.
    static constexpr std::size_t MOST_LIBRARY_BYTES = std::size_t{64} << 20;
    std::chrono::milliseconds answer_budget{1000};  // per answer, from the request
    // To start, load the library, get its controller and make the controller's state.
    std::chrono::milliseconds load_budget{2000};
    // A chess clock over the match: all the time the match waits for its answers stays within
    // what one answer may keep it waiting (WAITING_CAP answer budgets) plus this percentage of
    // the simulated time played, `answer_interval` an answer.
    double time_bank_percent = 10.0;
    // The simulated time between two answers: the match's frame, which its maker sets.
    std::chrono::duration<double> answer_interval{0.0};
    std::size_t memory_bytes = 512u << 20;  // all of its address space
    // Without namespaces: the system-call filters alone, for systems that cannot make them.
    bool unconfined = false;
};

// A controller that stopped answering, and why ("crashed (SIGSEGV)", "made a forbidden system
// call (openat)", ...), with the side it played and, once the match knows it, the frame.
class ControllerForfeit : public std::runtime_error {
  public:
    ControllerForfeit(bool left, const std::string& reason,
                      std::optional<std::uint64_t> frame = std::nullopt)
        : std::runtime_error(reason), left(left), frame(frame) {}
    bool left;
    std::optional<std::uint64_t> frame;
};

// Opened for a library that cannot be used, with the reason.
class ControllerLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown when this system cannot confine a library as it should, with the one line that says why
// and what to change.
class ConfinementError : public ControllerLoadError {
  public:
    using ControllerLoadError::ControllerLoadError;
};

class ControllerProcess {
  public:
    using Clock = std::chrono::steady_clock;

    // Loads the library in a new process and only describes it: its name.
    // Throws ControllerLoadError with the reason ("does not export ...").
    static ControllerProcess describe(const std::string& library, const SandboxSettings& settings);
    // Loads the library in a new, locked-down process that plays `left` or right with `seed`.
    ControllerProcess(const std::string& library, bool left, std::uint32_t seed,
                      const SandboxSettings& settings);
    ~ControllerProcess();  // ends the match for it (destroy(), then the process)
    ControllerProcess(const ControllerProcess&) = delete;
    ControllerProcess& operator=(const ControllerProcess&) = delete;

    const std::string& name() const { return name_; }

    // The answer to one observation in two halves, so that the process works while the caller
    // does: ask() hands it the observation, answer() waits for what it says. Both throw
    // ControllerForfeit once the process failed.
    void ask(const sandlark_observation& observation);
    sandlark_action answer();
    bool asked() const { return waiting; }

    // Ends the match for it: it is told to stop, so that a version 2 library's destroy() runs,
    // and given a moment for that before it is ended. What it wrote stays readable. Once only;
    // the destructor does it if no one did.
    void finish();
    // What it wrote to its stdout and stderr, at most `bytes` of it.
    std::string output(std::size_t bytes) const;

  private:
    ControllerProcess(const std::string& library, const char* mode, bool left, std::uint32_t seed,
                      const SandboxSettings& settings);
    void start(const std::string& library, std::vector<std::string> command);
    void wait_until_loaded();
    void hold_namespace();
    void kill_process();
    void release();  // ends the process, frees the memory and descriptors
    [[noreturn]] void fail(const std::string& reason);
    std::string reason_for_end(int status) const;
    Clock::duration time_bank() const;
    Clock::duration cpu_time();  // the library's process's, once it is known (0 before)
    // How long its main thread, where it answers, has waited for a CPU while it could run.
    Clock::duration time_kept_from_running() const;
    Clock::duration charge_for_wait(Clock::time_point entered, Clock::duration kept_before) const;
    bool still_running();

    SandboxSettings settings;
    int channel_fd = -1;
    int output_fd = -1;
    sandbox::Channel* channel = nullptr;
    std::uint32_t requests = 0;
    bool waiting = false;  // asked, not yet answered
    Clock::time_point asked_at;
    Clock::duration cpu_at_ask{};  // the process's CPU time when it was asked
    Clock::duration cpu_at_first_ask{};
    Clock::duration waited_in_all{};  // for its answers, against the time bank
    bool left = true;
    pid_t pid = -1;         // confined, bubblewrap's
    int info_fd = -1;       // where bubblewrap says which process heads the namespaces
    int namespace_fd = -1;  // a pidfd of that process: its end ends every process inside
    long namespace_pid = -1;
    pid_t library_pid = -1;  // the process the library runs in, whose CPU time counts
    clockid_t cpu_clock{};
    int schedstat_fd = -1;  // the library's process's scheduler figures
    bool reaped = false;
    int exit_status = 0;
    std::string failure;  // once forfeited
    std::string name_;
};

// The sandbox executable this process starts.
std::string sandbox_executable();
