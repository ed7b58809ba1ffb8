// A fixed set of threads that run one piece of work in parallel, split into contiguous ranges:
// run(count, work) calls work(begin, end) over [0, count) in as many ranges as there are
// threads (the calling thread takes the first; a single item it runs alone), and returns when
// all are done. Which thread
// takes which range never changes the result when the ranges are independent.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
  public:
    using Work = std::function<void(std::size_t begin, std::size_t end)>;

    explicit WorkerPool(int threads);  // at least 1: the calling thread
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(helpers.size()) + 1; }
    // Rethrows the first exception a range threw, once every range has ended.
    void run(std::size_t count, const Work& work);

  private:
    void help(std::size_t index);
    void run_range(std::size_t part, std::size_t parts, std::size_t count, const Work& work);

    std::vector<std::thread> helpers;
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    const Work* current = nullptr;
    std::size_t current_count = 0;
    std::size_t generation = 0;
    std::size_t busy = 0;
    bool stopping = false;
    std::exception_ptr error;
};
