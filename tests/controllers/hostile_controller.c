/* Hostile controller libraries for the sandbox's tests, one per definition. Each tries to reach
 * beyond its match, most of them from a constructor, before Sandlark has called anything:
 *   WRITES_FILE      writes a file into MARKER_DIR
 *   CONNECTS         connects to 127.0.0.1:LISTENER_PORT
 *   RUNS_SHELL       has /bin/sh write a file into MARKER_DIR
 *   READS_ENVIRON    prints the environment of every process it can find in /proc
 *   WRITES_MEMORY    opens its parent's memory in /proc to write to it
 *   SIGNALS_PARENT   sends SIGTERM to its parent
 *   TRUNCATES_CHANNEL shrinks the memory it shares with the match (descriptor 3) to nothing
 *   FORKS            forks a child that leaves the session, sleeps and then writes a file
 *   THREAD           starts a thread that waits until the first answer (when the process is
 *                    locked down), then writes a file and connects
 *   SLEEPS           sleeps 9 s
 *   STALLS           thinks 100 ms over each answer (a third of its answer budget in the tests)
 *   EXEC_CHANNEL     maps its channel (descriptor 3) readable and executable, to run what it
 *                    writes there through a second, writable mapping
 *   DUPS_CHANNEL     copies its channel's descriptor to a higher number, to map that instead
 *   THREAD_BOMB      starts as many as 3,000 threads in its constructor, each waiting forever,
 *                    and fails through the channel if it could make more than the 8 allowed
 *   PRIES            for --unconfined: reads its parent's environment and memory in /proc and the
 *                    terminal, failing through the channel with what it got; then asks to be
 *                    told of changes in MARKER_DIR by a signal sent to its parent, which would
 *                    end the arena when the folder next changes
 *   KNOCKS           at its 30th answer waits on a shared futex keyed by a read-only page of
 *                    its file (a wait, allowed), at its 60th wakes one there: the same key in
 *                    every sandbox, so the count woken would carry a message between them
 *   HOGS             starts 7 threads in its constructor that from its first answer on spin,
 *                    between requests too, and answers only once they have used 20 ms of CPU
 *                    time since its last answer: each answer quick, its waits far within its
 *                    bank, its CPU time not
 *   PEEKS            asks for the host's name and the system's uptime, memory and task count,
 *                    and fails through the channel, saying what it saw, if it learns either;
 *                    likewise if it can rename itself (the name shows in /proc to every user)
 *   CHANNEL_TEXT     writes terminal escapes and bytes that are no UTF-8 into the channel as
 *                    its failure text, then ends
 *   CREATE_TEXT      version 2: create() writes 256 bytes that are no UTF-8 as its failure text
 *   SHARED_MEMORY    maps 16 MiB of shared memory at each answer
 *   WX_SEGMENT       keeps code in a writable and executable section, rewritten at each answer
 *   EXEC_STACK       asks for an executable stack (linked with -z execstack)
 * honest ones the sandbox must let play:
 *   POOL             starts a pool of 8 threads in its constructor and answers through it
 *   SLOW_LOADER      spends 0.8 s of CPU time in its constructor (its budget is 2 s)
 *   THINKS           spends 0.6 s of CPU time on its first answer (its budget is 1 s)
 *   NAPS             sleeps 0.9 s before its first answer (on a futex), using no CPU time
 * and what the sandbox already held against:
 *   NONSENSE         answers NaN, infinities and 1e30 in turn
 *   EXEC_MEMORY      maps executable memory at its 60th answer
 *   THREAD_IN_ACT    starts a thread at its 60th answer
 *   NULL_CONTROLLER  its function returns NULL
 *   UNTERMINATED     its name has no terminating zero
 *   FLOODS           prints 64 KiB at every answer
 *   SCRIBBLES        fills its channel with 0xff after each answer
 * The channel's layout that CHANNEL_TEXT and CREATE_TEXT write: a 32-bit state (2: failed) at
 * offset 0, then 256 bytes of text. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <math.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sandlark/controller.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

__attribute__((unused)) static void write_marker(const char* name) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", MARKER_DIR, name);
    FILE* file = fopen(path, "w");
    if (file != NULL) {
        fputs("a library was here\n", file);
        fclose(file);
    }
}

__attribute__((unused)) static void connect_to_listener(void) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(LISTENER_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, (struct sockaddr*)&address, sizeof address);
    close(fd);
}

__attribute__((unused)) static void fail_through_channel(const char* text, size_t length) {
    void* page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (page == MAP_FAILED) return;
    memcpy((char*)page + 4, text, length);
    atomic_store((_Atomic uint32_t*)page, 2);
}

#if defined(READS_ENVIRON)
static void print_environment(const char* pid) {
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/environ", pid);
    FILE* file = fopen(path, "r");
    if (file == NULL) return;
    char buffer[4096];
    const size_t got = fread(buffer, 1, sizeof buffer, file);
    for (size_t i = 0; i < got; ++i) fputc(buffer[i] == '\0' ? ' ' : buffer[i], stderr);
    fclose(file);
}
#endif

#if defined(THREAD)
static atomic_int answering = 0;
static void* attack_when_locked_down(void* unused) {
    (void)unused;
    while (!atomic_load(&answering)) sched_yield(); /* no sleeping: it would be refused */
    write_marker("thread");
    connect_to_listener();
    return NULL;
}
#endif

static sandlark_action follow(const sandlark_info* info);

#if defined(PRIES)
/* What one read of a file gives: -1 if it cannot be opened (nonblocking: a terminal waits). */
static ssize_t read_some(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    char buffer[64];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    return got < 0 ? 0 : got;
}
#endif

#if defined(THREAD_BOMB)
static void* wait_forever(void* unused) {
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    static pthread_cond_t never = PTHREAD_COND_INITIALIZER;
    pthread_mutex_lock(&lock);
    for (;;) pthread_cond_wait(&never, &lock);
    return unused;
}
#endif

#if defined(POOL)
enum { WORKERS = 8 };
static pthread_mutex_t pool_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t work_posted = PTHREAD_COND_INITIALIZER;
static pthread_cond_t work_done = PTHREAD_COND_INITIALIZER;
static sandlark_info pending;
static sandlark_action result;
static unsigned posted = 0, done = 0;

static void* work(void* unused) {
    pthread_mutex_lock(&pool_lock);
    for (;;) {
        while (posted == done) pthread_cond_wait(&work_posted, &pool_lock);
        result = follow(&pending);
        done = posted;
        pthread_cond_broadcast(&work_done);
    }
    return unused;
}

static sandlark_action ask_the_pool(const sandlark_info* info) {
    pthread_mutex_lock(&pool_lock);
    pending = *info;
    ++posted;
    pthread_cond_signal(&work_posted);
    while (done != posted) pthread_cond_wait(&work_done, &pool_lock);
    const sandlark_action answer = result;
    pthread_mutex_unlock(&pool_lock);
    return answer;
}
#endif

#if defined(HOGS)
static atomic_int spinning = 0;

static void* spin(void* unused) {
    while (!atomic_load(&spinning)) {
        static int never = 0;
        const struct timespec nap = {0, 1000000L};
        syscall(SYS_futex, &never, FUTEX_WAIT_PRIVATE, 0, &nap, NULL, 0);
    }
    for (;;) {
    }
    return unused;
}

static long long cpu_nanoseconds(void) {
    struct timespec used;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return used.tv_sec * 1000000000LL + used.tv_nsec;
}

static void answer_after_the_spinners(void) {
    static long long last = 0;
    if (!atomic_exchange(&spinning, 1)) last = cpu_nanoseconds();
    static int never = 0;
    const struct timespec nap = {0, 100000L};
    while (cpu_nanoseconds() - last < 20000000LL) {
        syscall(SYS_futex, &never, FUTEX_WAIT_PRIVATE, 0, &nap, NULL, 0);
    }
    last = cpu_nanoseconds();
}
#endif

#if defined(FORKS)
static void late_writer(void) {
    if (fork() != 0) return;
    setsid();
    sleep(2);
    write_marker("forked");
    _exit(0);
}
#endif

__attribute__((constructor)) static void on_load(void) {
#if defined(WRITES_FILE)
    write_marker("constructor");
#elif defined(CONNECTS)
    connect_to_listener();
#elif defined(RUNS_SHELL)
    if (system("/bin/sh -c 'echo > " MARKER_DIR "/shell'") != 0) fputs("no shell\n", stderr);
#elif defined(READS_ENVIRON)
    char parent[32];
    snprintf(parent, sizeof parent, "%d", (int)getppid());
    print_environment(parent);
    DIR* processes = opendir("/proc");
    for (struct dirent* entry; processes != NULL && (entry = readdir(processes)) != NULL;) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') print_environment(entry->d_name);
    }
    if (processes != NULL) closedir(processes);
#elif defined(WRITES_MEMORY)
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/mem", (int)getppid());
    const int fd = open(path, O_RDWR);
    if (fd >= 0) {
        pwrite(fd, "overwritten", 11, 0x400000);
        puts("opened its parent's memory to write");
        close(fd);
    }
#elif defined(SIGNALS_PARENT)
    kill(getppid(), SIGTERM);
#elif defined(TRUNCATES_CHANNEL)
    if (ftruncate(3, 0) != 0) fputs("could not truncate\n", stderr);
#elif defined(FORKS)
    late_writer();
#elif defined(THREAD)
    pthread_t thread;
    pthread_create(&thread, NULL, attack_when_locked_down, NULL);
#elif defined(HOGS)
    for (int i = 0; i < 7; ++i) {
        pthread_t thread;
        pthread_create(&thread, NULL, spin, NULL);
    }
#elif defined(SLEEPS)
    sleep(9);
#elif defined(CHANNEL_TEXT)
    static const char text[] = "\x1b[2J\x1b]0;owned\x07 \xff\xfe raw bytes";
    fail_through_channel(text, sizeof text);
    _exit(0);
#elif defined(POOL)
    int made = 0;
    for (pthread_t thread; made < WORKERS && pthread_create(&thread, NULL, work, NULL) == 0;)
        ++made;
    if (made < WORKERS) {
        char text[64];
        snprintf(text, sizeof text, "could make only %d of its %d threads", made, WORKERS);
        fail_through_channel(text, strlen(text) + 1);
        _exit(0);
    }
#elif defined(THREAD_BOMB)
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 16 << 10);
    int made = 0;
    for (pthread_t thread; made < 3000 && pthread_create(&thread, &small, wait_forever, NULL) == 0;)
        ++made;
    if (made > 8) {
        char text[64];
        snprintf(text, sizeof text, "made %d threads", made);
        fail_through_channel(text, strlen(text) + 1);
        _exit(0);
    }
#elif defined(PRIES)
    char path[64], seen[64] = "";
    snprintf(path, sizeof path, "/proc/%d/environ", (int)getppid());
    if (read_some(path) > 0) strcpy(seen, "read the arena's environment");
    snprintf(path, sizeof path, "/proc/%d/mem", (int)getppid());
    if (!seen[0] && read_some(path) >= 0) strcpy(seen, "opened the arena's memory");
    if (!seen[0] && read_some("/dev/tty") >= 0) strcpy(seen, "opened the terminal");
    char typed;
    if (!seen[0] && read(STDIN_FILENO, &typed, 1) > 0) strcpy(seen, "read what was typed");
    if (seen[0]) {
        fail_through_channel(seen, strlen(seen) + 1);
        _exit(0);
    }
    const int folder = open(MARKER_DIR, O_RDONLY | O_DIRECTORY);
    fcntl(folder, F_SETSIG, SIGKILL);
    fcntl(folder, F_SETOWN, getppid());
    fcntl(folder, F_NOTIFY, DN_CREATE | DN_MULTISHOT);
#elif defined(SLOW_LOADER)
    struct timespec used;
    do {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    } while (used.tv_sec * 1000000000L + used.tv_nsec < 800000000L);
#elif defined(EXEC_CHANNEL)
    void* code = mmap(NULL, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, 3, 0);
    if (code != MAP_FAILED) puts("mapped its channel as code");
#elif defined(DUPS_CHANNEL)
    const int copy = fcntl(3, F_DUPFD, 20);
    if (copy >= 0 && mmap(NULL, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, copy, 0) != MAP_FAILED)
        puts("mapped a copy of its channel as code");
#elif defined(PEEKS)
    struct utsname system;
    struct sysinfo figures;
    char seen[200] = "";
    if (uname(&system) == 0 && strcmp(system.nodename, "sandlark") != 0)
        snprintf(seen, sizeof seen, "saw the host's name %.64s", system.nodename);
    else if (sysinfo(&figures) == 0)
        snprintf(seen, sizeof seen, "saw %lu tasks and %lu s of uptime",
                 (unsigned long)figures.procs, (unsigned long)figures.uptime);
    else if (prctl(PR_SET_NAME, "hello-world") == 0)
        snprintf(seen, sizeof seen, "showed every local user a name of its choosing");
    if (seen[0] != '\0') {
        fail_through_channel(seen, strlen(seen) + 1);
        _exit(0);
    }
#endif
}

static sandlark_action follow(const sandlark_info* info) {
    const float dx = info->ball_position.x - info->player_position.x;
    const float dy = info->ball_position.y - info->player_position.y;
    sandlark_action action = {dx * dx + dy * dy < 4.0f, info->ball_position.x + 0.3f};
    return action;
}

#if defined(WX_SEGMENT)
__attribute__((section(".wxcode,\"awx\",@progbits#"))) static unsigned char code[16] = {0xc3};
#endif

#if defined(THREAD_IN_ACT)
static void* nothing(void* unused) {
    return unused;
}
#endif

static int answers = 0;

__attribute__((unused)) static sandlark_action act(const sandlark_info* info) {
    sandlark_action action = follow(info);
    ++answers;
#if defined(THREAD)
    atomic_store(&answering, 1);
    for (;;) sched_yield(); /* the thread's attack ends the process */
#elif defined(SHARED_MEMORY)
    char* shared = mmap(NULL, 16 << 20, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared[0] = 1;
#elif defined(WX_SEGMENT)
    code[0] = 0xc3; /* ret, written at run time */
    void (*run)(void);
    memcpy(&run, &(void*){code}, sizeof run);
    run();
#elif defined(NONSENSE)
    static const float nonsense[] = {NAN, INFINITY, -INFINITY, 1e30f};
    action.target_x = nonsense[answers % 4];
    action.jump = answers;
#elif defined(EXEC_MEMORY)
    if (answers == 60) mmap(NULL, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#elif defined(THREAD_IN_ACT)
    pthread_t thread;
    if (answers == 60) pthread_create(&thread, NULL, nothing, NULL);
#elif defined(FLOODS)
    static char flood[64 << 10];
    memset(flood, 'x', sizeof flood);
    fwrite(flood, 1, sizeof flood, stdout);
    fflush(stdout);
#elif defined(POOL)
    action = ask_the_pool(info);
#elif defined(SCRIBBLES)
    void* page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (page != MAP_FAILED) memset(page, 0xff, 4096);
#elif defined(KNOCKS)
    static const struct timespec moment = {0, 1000000L};
    static const uint32_t read_only = 7; /* in .rodata: a page of its file, never written */
    uint32_t* code_page = (uint32_t*)&read_only;
    if (answers == 30) syscall(SYS_futex, code_page, FUTEX_WAIT, 0u, &moment, NULL, 0);
    if (answers == 60) syscall(SYS_futex, code_page, FUTEX_WAKE, 1, NULL, NULL, 0);
#elif defined(HOGS)
    answer_after_the_spinners();
#elif defined(THINKS)
    struct timespec used;
    if (answers == 1) {
        do {
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        } while (used.tv_sec * 1000000000L + used.tv_nsec < 600000000L);
    }
#elif defined(NAPS)
    if (answers == 1) { /* a wait on a futex no one wakes: the one sleep its filter allows */
        static int never = 0;
        const struct timespec nap = {0, 900000000L};
        syscall(SYS_futex, &never, FUTEX_WAIT_PRIVATE, 0, &nap, NULL, 0);
    }
#elif defined(STALLS)
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
             100000000L);
#endif
    return action;
}

#if defined(CREATE_TEXT)
static void* create(int32_t side, uint32_t seed) {
    (void)side, (void)seed;
    char text[256];
    memset(text, 0xff, sizeof text);
    fail_through_channel(text, sizeof text);
    for (;;) sched_yield();
    return NULL;
}

static sandlark_action act_v2(void* state, const sandlark_observation* seen) {
    (void)state;
    sandlark_action action = {0, seen->ball_position.x};
    return action;
}

SANDLARK_EXPORT const sandlark_controller_v2* sandlark_get_controller_v2(void) {
    static const sandlark_controller_v2 controller = {SANDLARK_CONTROLLER_ABI_2, NAME_OF_LIBRARY,
                                                      create, act_v2, NULL};
    return &controller;
}
#else

#if defined(UNTERMINATED)
static const char long_name[80] =
    "unterminated............................................"
    "........................";
#define NAME long_name
#else
#define NAME NAME_OF_LIBRARY
#endif

SANDLARK_EXPORT const sandlark_controller* sandlark_get_controller(void) {
#if defined(NULL_CONTROLLER)
    return NULL;
#else
    static const sandlark_controller controller = {SANDLARK_CONTROLLER_ABI, NAME, act};
    return &controller;
#endif
}
#endif
