/*
 * Deals out item indexes one at a time to the helpers and the calling thread, so a slow item holds
 * up only the thread that runs it. run() publishes the item and count under the mutex and raises
 * generation to wake the helpers. Every thread then draws indexes through run_one(), which gives
 * up the lock only while the item itself runs. A helper works through a reference to the caller's
 * item, so run() waits for busy to reach zero.
 */
#include "sandlark/workbench/worker_pool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < std::max(threads, 1); ++i) helpers.emplace_back([this] { help(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    start.notify_all();
    for (std::thread& helper : helpers) helper.join();
}

bool WorkerPool::run_one(const Item& item, std::unique_lock<std::mutex>& lock) {
    // After a failure no further index is dealt out, but items already running still finish.
    if (next >= current_count || error) return false;
    const std::size_t index = next++;
    lock.unlock();
    std::exception_ptr failure;
    try {
        item(index);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !error) error = failure;
    ++ended;
    changed.notify_all();
    return true;
}

void WorkerPool::help() {
    std::size_t seen = 0;
    std::unique_lock lock(mutex);
    while (true) {
        start.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        const Item& item = *current;
        while (run_one(item, lock)) {
        }
        // Counts helpers, not items: one that woke too late to get an index must still check out
        // here.
        --busy;
        changed.notify_all();
    }
}

void WorkerPool::report(const Progress& progress, std::size_t& reported,
                        std::unique_lock<std::mutex>& lock) {
    if (!progress || error || ended == reported) return;
    reported = ended;
    // A slow callback must not keep the helpers from taking items.
    lock.unlock();
    progress(reported);
    lock.lock();
}

void WorkerPool::run(std::size_t count, const Item& item, const Progress& progress) {
    std::unique_lock lock(mutex);
    current = &item;
    current_count = count;
    next = 0;
    ended = 0;
    error = nullptr;
    // Waking the helpers costs more than one item's work is worth sharing.
    const bool shared = count > 1 && !helpers.empty();
    if (shared) {
        busy = helpers.size();
        ++generation;
        start.notify_all();
    }
    std::size_t reported = 0;
    // The calling thread works too, and tells the progress between its items.
    while (run_one(item, lock)) report(progress, reported, lock);
    while (true) {
        report(progress, reported, lock);
        if (busy == 0) break;
        changed.wait(lock);
    }
    current = nullptr;
    if (error) std::rethrow_exception(error);
}
