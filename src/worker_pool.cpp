/*
 * Gives each thread a range worked out from its own index, so the threads share no counter while
 * they work. run() publishes the work and count with a new generation, takes part 0 itself and
 * waits until the helpers have brought busy down to zero, because they use the caller's work
 * through a pointer. An exception in a shared range is held in error until then.
 */
#include "worker_pool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < std::max(threads, 1); ++i) {
        helpers.emplace_back([this, i] { help(static_cast<std::size_t>(i)); });
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    start.notify_all();
    for (std::thread& helper : helpers) helper.join();
}

void WorkerPool::run_range(std::size_t part, std::size_t parts, std::size_t count,
                           const Work& work) {
    // Each end is the next part's begin, so rounding leaves no gap: 10 items in 4 parts give 0-2,
    // 2-5, 5-7 and 7-10.
    const std::size_t begin = count * part / parts;
    const std::size_t end = count * (part + 1) / parts;
    if (begin == end) return;
    try {
        work(begin, end);
    } catch (...) {
        const std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
    }
}

void WorkerPool::help(std::size_t index) {
    std::size_t seen = 0;
    while (true) {
        std::unique_lock lock(mutex);
        // Comparing generations lets a helper that was not yet waiting at the notify still find
        // the work.
        start.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        const Work* work = current;
        const std::size_t count = current_count;
        lock.unlock();
        run_range(index, helpers.size() + 1, count, *work);
        lock.lock();
        if (--busy == 0) done.notify_one();
    }
}

void WorkerPool::run(std::size_t count, const Work& work) {
    // Waking the helpers costs more than one item's work is worth sharing.
    if (count <= 1 || helpers.empty()) {
        if (count > 0) work(0, count);
        return;
    }
    {
        const std::lock_guard lock(mutex);
        current = &work;
        current_count = count;
        busy = helpers.size();
        error = nullptr;
        ++generation;
    }
    start.notify_all();
    run_range(0, helpers.size() + 1, count, work);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return busy == 0; });
    if (error) std::rethrow_exception(error);
}
