// The thread pool that plays tournaments and steps batches of episodes.
#include "sandlark/workbench/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Some work whose result depends on the item only: a few thousand rounds of a hash.
std::uint64_t churn(std::size_t index) {
    std::uint64_t x = index + 1;
    for (int i = 0; i < 2000 + static_cast<int>(index % 7) * 500; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

TEST(WorkerPool, EveryItemOnceWithTheSameResultsOnAnyNumberOfThreads) {
    constexpr std::size_t COUNT = 257;
    std::vector<std::uint64_t> expected(COUNT);
    for (std::size_t i = 0; i < COUNT; ++i) expected[i] = churn(i);
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (int run = 0; run < 3; ++run) {  // the same pool runs again and again
            std::vector<std::uint64_t> results(COUNT);
            std::vector<std::atomic<int>> calls(COUNT);
            pool.run(COUNT, [&](std::size_t i) {
                ++calls[i];
                results[i] = churn(i);
            });
            EXPECT_EQ(results, expected);
            for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
        }
        pool.run(0, [](std::size_t) { FAIL() << "no item to run"; });
    }
}

TEST(WorkerPool, ProgressComesOnTheCallingThreadUpToTheCount) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::size_t> reported;
        pool.run(
            40, [](std::size_t i) { churn(i); },
            [&](std::size_t done) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                reported.push_back(done);
            });
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), 40u);
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
        EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
    }
}

// The first failure comes back to the caller; items not yet started are not started.
TEST(WorkerPool, RethrowsTheFirstErrorAndStartsNothingAfterIt) {
    for (const int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        WorkerPool pool(threads);
        // So many items that the others could not all be claimed while the failing one's
        // thread waits for the CPU between its throw and the pool's catch.
        constexpr int COUNT = 1 << 20;
        std::atomic<int> started = 0;
        try {
            pool.run(COUNT, [&](std::size_t i) {
                ++started;
                if (i == 5) throw std::runtime_error("item 5 failed");
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "item 5 failed");
        }
        if (threads == 1) {
            EXPECT_EQ(started.load(), 6);
        }
        EXPECT_LT(started.load(), COUNT);
        // The pool is whole again for the next run.
        std::atomic<int> ran = 0;
        pool.run(10, [&](std::size_t) { ++ran; });
        EXPECT_EQ(ran.load(), 10);
    }
}

}  // namespace
