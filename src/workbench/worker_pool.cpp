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

bool WorkerPool::work_left() const {
    return current != nullptr && next < current_count && !error;
}

void WorkerPool::help() {
    std::unique_lock lock(mutex);
    while (true) {
        start.wait(lock, [&] { return stopping || work_left(); });
        if (stopping) return;
        // The item stays valid while it runs: the run ends only once every claimed item has.
        const Item& item = *current;
        while (run_one(item, lock)) {
        }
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
    if (count > 1 && !helpers.empty()) start.notify_all();
    std::size_t reported = 0;
    // The calling thread works too, and tells the progress between its items.
    while (run_one(item, lock)) report(progress, reported, lock);
    // Then it waits for the items claimed, never for helpers that have not woken yet: on a
    // loaded machine one may wake long after the others have done all the work, and find none.
    while (true) {
        report(progress, reported, lock);
        if (ended == next) break;
        changed.wait(lock);
    }
    current = nullptr;
    if (error) std::rethrow_exception(error);
}
