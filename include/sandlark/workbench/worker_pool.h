// A fixed set of threads that share out numbered items of work: run(count, item) calls item(i)
// for every i in [0, count), each on whichever thread claims it next (the calling thread works
// too), and returns when all have ended. Items that write only their own results give the same
// results on any number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The most threads a run of matches is given (the arena's --jobs, Python's jobs): beyond that a
// typo would start thousands.
inline constexpr int MOST_JOBS = 256;

class WorkerPool {
  public:
    using Item = std::function<void(std::size_t index)>;
    // Called on the calling thread with the number of items ended so far, each time it grew.
    using Progress = std::function<void(std::size_t done)>;

    explicit WorkerPool(int threads);  // at least 1: the calling thread
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(helpers.size()) + 1; }
    // After an item throws, no new item is started; the first exception is rethrown once the
    // items already started have ended.
    void run(std::size_t count, const Item& item, const Progress& progress = {});

  private:
    void help();
    // Claims the next item and runs it; false when none is left or an item has failed.
    bool run_one(const Item& item, std::unique_lock<std::mutex>& lock);
    bool work_left() const;  // with the lock held
    void report(const Progress& progress, std::size_t& reported,
                std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> helpers;
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable changed;
    const Item* current = nullptr;
    std::size_t current_count = 0;
    std::size_t next = 0;   // the next item to claim
    std::size_t ended = 0;  // items ended in this run
    bool stopping = false;
    std::exception_ptr error;
};
