/*
 * Plays a list of match jobs without a window on several threads and returns their results in the
 * order of the jobs. Workers claim indexes from a shared Board and write each result to its own
 * place, while the calling thread sleeps until a count changes and reports progress. The first
 * exception stops further claims and is rethrown after all threads have ended.
 */
#include "arena/play.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "match.h"

std::uint64_t frames_in(double minutes) {
    // Rounded, so a product just under a whole number does not lose a frame.
    return static_cast<std::uint64_t>(std::llround(minutes * FRAMES_PER_MINUTE));
}

MatchStats play_headless(const Controller& left, const Controller& right, std::uint32_t seed,
                         double minutes) {
    Match match(Pictures::None);
    match.set_up_headless(seed, left, right);
    MatchStats stats;
    const std::uint64_t frames = frames_in(minutes);
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        match.step();
        stats.record(match);
    }
    return stats;
}

namespace {

// What the workers share: the next job to take, and what has ended.
struct Board {
    // The two atomics are read without the lock; the plain fields below are touched under the
    // mutex while workers run.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t done = 0;
    std::size_t workers_left = 0;
    std::exception_ptr first_error;
};

void work(std::span<const MatchJob> jobs, std::vector<MatchResult>& results, Board& board) {
    // Each fetch gives an index to one worker only, so results needs no lock.
    for (std::size_t i = board.next++; i < jobs.size() && !board.failed; i = board.next++) {
        const MatchJob& job = jobs[i];
        try {
            results[i] = {
                job, play_headless(job.left->function, job.right->function, job.seed, job.minutes)};
        } catch (...) {
            const std::lock_guard lock(board.mutex);
            if (!board.first_error) board.first_error = std::current_exception();
            board.failed = true;
        }
        // The handler's own lock has been released by here, so this cannot deadlock.
        const std::lock_guard lock(board.mutex);
        ++board.done;
        board.changed.notify_one();
    }
    const std::lock_guard lock(board.mutex);
    --board.workers_left;
    board.changed.notify_one();
}

}  // namespace

std::vector<MatchResult> play_all(std::span<const MatchJob> jobs, int threads,
                                  const Progress& progress) {
    std::vector<MatchResult> results(jobs.size());
    Board board;
    // Never more workers than jobs: 8 threads for 3 jobs give 3. An empty list still gets one,
    // which ends at once.
    const auto count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                               std::max<std::size_t>(jobs.size(), 1));
    board.workers_left = count;
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < count; ++t) {
        workers.emplace_back([&] { work(jobs, results, board); });
    }
    std::size_t reported = 0;
    std::unique_lock lock(board.mutex);
    while (board.workers_left > 0) {
        board.changed.wait(lock, [&] { return board.done > reported || board.workers_left == 0; });
        while (reported < board.done) {
            ++reported;
            if (progress && !board.failed) {
                // Released so that workers can go on while the callback runs.
                lock.unlock();
                progress(reported);
                lock.lock();
            }
        }
    }
    lock.unlock();
    workers.clear();  // joins
    if (board.first_error) std::rethrow_exception(board.first_error);
    return results;
}
