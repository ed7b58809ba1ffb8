#include "sandbox/lockdown.h"

#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace sandbox {

namespace {

std::atomic<std::int32_t>* refused_call = nullptr;

// Only async-signal-safe work: note the call, then end at once.
void on_forbidden_call(int, siginfo_t* info, void*) {
    if (refused_call != nullptr) refused_call->store(info->si_syscall);
    syscall(SYS_exit_group, 128 + SIGSYS);
}

bool set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return setrlimit(resource, &limit) == 0;
}

// The filter: everything not allowed here traps.
class Filter {
  public:
    Filter() : context(seccomp_init(SCMP_ACT_TRAP)) {}
    ~Filter() { seccomp_release(context); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool allow(int call) { return seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0) == 0; }
    bool allow(int call, scmp_arg_cmp a) {
        return seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 1, a) == 0;
    }
    bool allow(int call, scmp_arg_cmp a, scmp_arg_cmp b) {
        return seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 2, a, b) == 0;
    }
    bool load() { return context != nullptr && seccomp_load(context) == 0; }

  private:
    scmp_filter_ctx context;
};

}  // namespace

bool limit(const Limits& limits, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return false;
    // A write past the output limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return set_limit(RLIMIT_DATA, limits.memory_bytes) &&
           set_limit(RLIMIT_CPU, limits.cpu_seconds) &&
           set_limit(RLIMIT_FSIZE, limits.output_bytes) && set_limit(RLIMIT_CORE, 0) &&
           set_limit(RLIMIT_NPROC, 0);
}

bool lock_down(std::atomic<std::int32_t>& forbidden_call) {
    refused_call = &forbidden_call;
    struct sigaction action {};
    action.sa_sigaction = on_forbidden_call;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;

    Filter filter;
    bool ok = true;
    // Computing, allocating and answering.
    for (const int call :
         {SCMP_SYS(futex), SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(brk), SCMP_SYS(munmap),
          SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
          SCMP_SYS(sched_yield), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(clock_gettime),
          SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time)}) {
        ok = ok && filter.allow(call);
    }
    // Memory, never executable: no code but the library's own.
    ok = ok && filter.allow(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    ok = ok && filter.allow(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // Its own captured stdout and stderr (stdio asks what they are before its first write).
    for (const int out : {STDOUT_FILENO, STDERR_FILENO}) {
        const scmp_arg_cmp descriptor = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(out));
        ok = ok && filter.allow(SCMP_SYS(write), descriptor) &&
             filter.allow(SCMP_SYS(writev), descriptor) &&
             filter.allow(SCMP_SYS(fstat), descriptor) &&
             filter.allow(SCMP_SYS(newfstatat), descriptor,
                          SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)) &&
             filter.allow(SCMP_SYS(ioctl), descriptor, SCMP_A1(SCMP_CMP_EQ, TCGETS));
    }
    // abort() signals the process itself, and no other.
    ok = ok &&
         filter.allow(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
    if (!ok) return false;
    return filter.load();
}

}  // namespace sandbox
