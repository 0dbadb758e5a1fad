// Runs independent tasks on a few threads. The smallest mode hands out its
// blocks, bands and forms this way; each task writes only its own results, so
// what the tasks produce does not depend on how many threads ran them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Calls task(index, worker) for every index in [0, count), on at most
// `threads` threads (this one among them); `worker` (below the number of
// threads used) names the thread, for storage kept per thread.
template <typename Task>
void ParallelFor(size_t count, unsigned threads, Task&& task)
{
    const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i)
            task(i, size_t(0));
        return;
    }
    // An exception of a task (a failed allocation) stops the handing out and
    // reaches the caller once every thread has stopped, as on one thread.
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto run = [&](size_t worker) {
        try {
            for (size_t i; (i = next.fetch_add(1)) < count;)
                task(i, worker);
        } catch (...) {
            next = count;
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    // A thread the system refuses leaves its tasks to the threads running.
    for (size_t w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back(run, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::thread& t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The threads each of `tasks` tasks run side by side may use of `threads`
// in all: an equal share, at least one.
inline unsigned ThreadShare(unsigned threads, size_t tasks)
{
    threads = std::max(threads, 1u);
    return std::max(1u, unsigned(threads / std::max<size_t>(1, std::min<size_t>(tasks, threads))));
}
