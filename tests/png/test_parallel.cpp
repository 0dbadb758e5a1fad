// ParallelFor on its kept threads: every index once, worker names below the
// number of threads, calls from inside tasks, and a task's exception
// reaching the caller after every thread has stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "png/Parallel.h"

namespace {

struct ForCase {
    size_t count;
    unsigned threads;
};

class ParallelForCases : public ::testing::TestWithParam<ForCase> {};

TEST_P(ParallelForCases, EveryIndexOnceOnNamedWorkers)
{
    const ForCase c = GetParam();
    // Again and again: the later calls run on the threads the earlier ones left.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<bool> workerInRange{true};
        ParallelFor(c.count, c.threads, [&](size_t i, size_t worker) {
            ++seen[i];
            if (worker >= std::max(c.threads, 1u))
                workerInRange = false;
        });
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[i].load(), 1) << "index " << i << " round " << round;
        EXPECT_TRUE(workerInRange.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ParallelForCases,
                         ::testing::Values(ForCase{0, 4}, ForCase{1, 8}, ForCase{5, 1}, ForCase{7, 3},
                                           ForCase{100, 8}, ForCase{3, 16}));

TEST(ParallelFor, CallsFromInsideTasksFinish)
{
    // Each level waits for the one below it: the threads a level waits on
    // must never be the ones it needs.
    std::atomic<int> leaves{0};
    ParallelFor(4, 4, [&](size_t, size_t) {
        ParallelFor(3, 3, [&](size_t, size_t) { ParallelFor(5, 2, [&](size_t, size_t) { ++leaves; }); });
    });
    EXPECT_EQ(leaves.load(), 4 * 3 * 5);
}

TEST(ParallelFor, ExceptionReachesTheCaller)
{
    std::atomic<int> ran{0};
    EXPECT_THROW(ParallelFor(64, 4,
                             [&](size_t i, size_t) {
                                 ++ran;
                                 if (i == 10)
                                     throw std::runtime_error("task failed");
                             }),
                 std::runtime_error);
    EXPECT_LE(ran.load(), 64);
    // The threads are fit for the next call.
    std::atomic<int> after{0};
    ParallelFor(16, 4, [&](size_t, size_t) { ++after; });
    EXPECT_EQ(after.load(), 16);
}

TEST(ThreadShare, EqualSharesOfAtLeastOne)
{
    EXPECT_EQ(ThreadShare(8, 2), 4u);
    EXPECT_EQ(ThreadShare(8, 3), 2u);
    EXPECT_EQ(ThreadShare(2, 5), 1u);
    EXPECT_EQ(ThreadShare(0, 0), 1u);
}

}  // namespace
