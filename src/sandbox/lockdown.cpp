#include "lockdown.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/futex.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "channel.h"

namespace sandbox {

namespace {

std::atomic<std::int32_t>* refused_call = nullptr;
std::atomic<std::uint32_t>* memory_exhausted = nullptr;
std::size_t memory_headroom = 0;
// Root unconfined: RLIMIT_NPROC binds no process of root's, so the filters refuse its threads
// instead, as the limit does for any other user without namespaces.
bool threads_refused = false;

// Only async-signal-safe work: note the call, then end at once.
void on_forbidden_call(int, siginfo_t* info, void*) {
    if (refused_call != nullptr) refused_call->store(info->si_syscall);
    syscall(SYS_exit_group, 128 + SIGSYS);
}

// A crash with no room left for a sixteenth of the limit is a crash for want of memory (a
// failed allocation used anyway, or std::bad_alloc's abort). The handler runs once (it was
// installed with SA_RESETHAND), then ends the process by the same signal.
void on_crash(int signal, siginfo_t*, void*) {
    void* room = mmap(nullptr, memory_headroom, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        memory_exhausted->store(1);
    } else {
        munmap(room, memory_headroom);
    }
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
}

bool set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return setrlimit(resource, &limit) == 0;
}

scmp_arg_cmp argument_is(unsigned index, scmp_datum_t value) {
    return {index, SCMP_CMP_EQ, value, 0};
}

// Bits of an argument that must all be clear.
scmp_arg_cmp without(unsigned index, scmp_datum_t bits) {
    return {index, SCMP_CMP_MASKED_EQ, bits, 0};
}

// A filter on every thread of the process: everything not allowed here traps.
class Filter {
  public:
    Filter() : context(seccomp_init(SCMP_ACT_TRAP)) {
        if (context != nullptr) seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1);
    }
    ~Filter() { seccomp_release(context); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    template <typename... Conditions>
    void allow(int call, Conditions... conditions) {
        add(SCMP_ACT_ALLOW, call, conditions...);
    }
    template <typename... Conditions>
    void fail_with(int error, int call, Conditions... conditions) {
        add(SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call, conditions...);
    }
    void allow_all(std::initializer_list<int> calls) {
        for (const int call : calls) allow(call);
    }
    // Writing, and asking what a descriptor is, on its captured stdout and stderr only.
    void allow_output() {
        for (const scmp_datum_t out : {STDOUT_FILENO, STDERR_FILENO}) {
            for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(fstat)}) {
                allow(call, argument_is(0, out));
            }
            allow(SCMP_SYS(newfstatat), argument_is(0, out),
                  scmp_arg_cmp{3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH});
            allow(SCMP_SYS(ioctl), argument_is(0, out), argument_is(1, TCGETS));
        }
    }
    bool load() { return ok && context != nullptr && seccomp_load(context) == 0; }

  private:
    template <typename... Conditions>
    void add(std::uint32_t action, int call, Conditions... conditions) {
        const scmp_arg_cmp list[] = {conditions..., {}};
        ok = ok && seccomp_rule_add_array(context, action, call, sizeof...(Conditions), list) == 0;
    }

    scmp_filter_ctx context;
    bool ok = true;
};

// Futexes: private ones anywhere; of the shared ones, which are keyed by the file and offset
// where the memory is a file's (the same key in every sandbox for a page of a system library),
// waits anywhere (glibc's pthread_join waits on a thread's word as a shared futex), and every
// other operation only on the channel's page. A wait reveals nothing, but a shared wake-up
// answers how many it woke: allowed on any page, it would carry a message between processes.
void allow_futexes(Filter& filter, const Channel& channel) {
    static_assert(sizeof(Channel) <= 4096, "the channel's words on one page");
    constexpr scmp_datum_t COMMAND = 0x7f;  // the operation's low bits; then the flags
    filter.allow(SCMP_SYS(futex),
                 scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, FUTEX_PRIVATE_FLAG, FUTEX_PRIVATE_FLAG});
    for (const scmp_datum_t wait : {FUTEX_WAIT, FUTEX_WAIT_BITSET}) {
        filter.allow(SCMP_SYS(futex),
                     scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, COMMAND | FUTEX_PRIVATE_FLAG, wait});
    }
    const auto page = reinterpret_cast<scmp_datum_t>(&channel);
    filter.allow(SCMP_SYS(futex), scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, ~scmp_datum_t{0xfff}, page});
}

// What both filters let a process do: compute, allocate, wait, read the clock, end itself
// (abort() included: it signals the process itself and no other).
void allow_computing(Filter& filter, const Channel& channel) {
    allow_futexes(filter, channel);
    filter.allow_all({SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(brk), SCMP_SYS(munmap),
                      SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(rt_sigreturn),
                      SCMP_SYS(rt_sigprocmask), SCMP_SYS(sched_yield), SCMP_SYS(getpid),
                      SCMP_SYS(gettid), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                      SCMP_SYS(gettimeofday), SCMP_SYS(time)});
    // What a thread the library started while loading does first, which may come after the
    // lockdown: registering its own lists with the kernel.
    filter.allow_all({SCMP_SYS(set_robust_list), SCMP_SYS(rseq)});
    filter.allow(SCMP_SYS(tgkill), argument_is(0, static_cast<scmp_datum_t>(getpid())));
    filter.allow(SCMP_SYS(mmap), without(2, PROT_EXEC));
    filter.allow(SCMP_SYS(mprotect), without(2, PROT_EXEC));
    filter.allow_output();
}

}  // namespace

bool limit(const Limits& limits, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent != 0 && getppid() != parent) return false;
    // A write past the output limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Threads: in its own namespaces the user's tasks are bubblewrap's first process and this
    // one, and the library may start THREADS_ALLOWED more (the next fails with EAGAIN); the
    // sandbox runs as nobody even when root starts it, since root is not bound by this limit.
    // Without namespaces the user's other processes count too, and the library may start none.
    const rlim_t tasks = parent == 0 ? 2 + THREADS_ALLOWED : 0;
    threads_refused = parent != 0 && getuid() == 0;
    return set_limit(RLIMIT_AS, limits.memory_bytes) && set_limit(RLIMIT_CPU, limits.cpu_seconds) &&
           set_limit(RLIMIT_FSIZE, limits.output_bytes) && set_limit(RLIMIT_CORE, 0) &&
           set_limit(RLIMIT_NPROC, tasks);
}

bool give_up_privileges() {
    setsid();
    // The bounding set first (that needs CAP_SETPCAP, which only root has; others have nothing
    // to drop), then every capability the process holds.
    for (int capability = 0; capability <= CAP_LAST_CAP; ++capability) {
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

void report_memory_exhaustion(const Limits& limits, std::atomic<std::uint32_t>& out_of_memory) {
    memory_exhausted = &out_of_memory;
    memory_headroom = limits.memory_bytes / 16;
    // Its own stack: a crash may come from a stack that is full.
    static char stack[64 << 10];
    const stack_t alternate{stack, 0, sizeof stack};
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(signal, &action, nullptr);
}

bool confine_loading(Channel& channel) {
    refused_call = &channel.forbidden_call;
    struct sigaction action {};
    action.sa_sigaction = on_forbidden_call;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;

    Filter filter;
    allow_computing(filter, channel);
    // Reading files (the loader reads the library and what it needs), never writing them.
    constexpr scmp_datum_t WRITES = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    filter.allow(SCMP_SYS(openat), without(2, WRITES));
    filter.allow(SCMP_SYS(open), without(1, WRITES));
    filter.allow_all({SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(lseek),
                      SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
                      SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(access), SCMP_SYS(faccessat),
                      SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
                      SCMP_SYS(getdents64), SCMP_SYS(getcwd)});
    // The plain descriptor operations only: no copies of a descriptor (which could be mapped
    // as code below), no signals or owners (a signal to the arena when a file changes).
    for (const scmp_datum_t operation : {F_GETFD, F_SETFD, F_GETFL, F_SETFL}) {
        filter.allow(SCMP_SYS(fcntl), argument_is(1, operation));
    }
    // Code from files only, never from memory it could have written: no anonymous executable
    // mapping, nothing made executable later, nothing writable and executable at once, and
    // none of its stdin, output or channel (memory it writes to, or the match does), which
    // are its lowest descriptors.
    filter.allow(SCMP_SYS(mmap),
                 scmp_arg_cmp{2, SCMP_CMP_MASKED_EQ, PROT_WRITE | PROT_EXEC, PROT_EXEC},
                 without(3, MAP_ANONYMOUS), scmp_arg_cmp{4, SCMP_CMP_GT, CHANNEL_DESCRIPTOR, 0});
    // Threads, but no processes: clone3's flags are out of a filter's sight, so it is said to
    // be missing, and the C library falls back on clone.
    if (threads_refused) {
        filter.fail_with(EAGAIN, SCMP_SYS(clone),
                         scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD});
    } else {
        filter.allow(SCMP_SYS(clone),
                     scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD});
    }
    filter.fail_with(ENOSYS, SCMP_SYS(clone3));
    filter.allow_all({SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(set_tid_address),
                      SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(sched_getaffinity),
                      SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(getrandom)});
    // Asking about itself and the system, setting nothing. Not sysinfo: the machine's uptime,
    // memory and task count would be a channel between libraries; it fails, as where it is
    // missing, and the C library's callers cope.
    filter.allow_all({SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
                      SCMP_SYS(getegid), SCMP_SYS(getresuid), SCMP_SYS(getresgid),
                      SCMP_SYS(getgroups), SCMP_SYS(uname), SCMP_SYS(getrlimit),
                      SCMP_SYS(getrusage)});
    filter.fail_with(ENOSYS, SCMP_SYS(sysinfo));
    filter.allow(SCMP_SYS(prlimit64), argument_is(2, 0));
    // Handlers for its own signals, but not for the one that reports a refused call; signals to
    // itself only.
    filter.allow(SCMP_SYS(rt_sigaction), scmp_arg_cmp{0, SCMP_CMP_NE, SIGSYS, 0});
    filter.allow(SCMP_SYS(kill), argument_is(0, static_cast<scmp_datum_t>(getpid())));
    for (const scmp_datum_t option : {PR_GET_NAME, PR_SET_NO_NEW_PRIVS}) {
        filter.allow(SCMP_SYS(prctl), argument_is(0, option));
    }
    // Not a new name: every local user reads it in /proc, a channel out of the sandbox. Refused
    // as the call may fail, so that code that names its threads carries on.
    filter.fail_with(EPERM, SCMP_SYS(prctl), argument_is(0, PR_SET_NAME));
    // More filters (the second one, or the library's own) only ever take rights away.
    filter.allow(SCMP_SYS(seccomp));
    return filter.load();
}

bool lock_down(const Channel& channel) {
    Filter filter;
    allow_computing(filter, channel);
    return filter.load();
}

}  // namespace sandbox
