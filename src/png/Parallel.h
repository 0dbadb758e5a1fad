// Runs independent tasks on a few threads. The smallest mode hands out its
// blocks, bands and forms this way; each task writes only its own results, so
// what the tasks produce does not depend on how many threads ran them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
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
    std::atomic<size_t> next{0};
    auto run = [&](size_t worker) {
        for (size_t i; (i = next.fetch_add(1)) < count;)
            task(i, worker);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w)
        helpers.emplace_back(run, w);
    run(0);
    for (std::thread& t : helpers)
        t.join();
}

// The threads each of `tasks` tasks run side by side may use of `threads`
// in all: an equal share, at least one.
inline unsigned ThreadShare(unsigned threads, size_t tasks)
{
    threads = std::max(threads, 1u);
    return std::max(1u, unsigned(threads / std::max<size_t>(1, std::min<size_t>(tasks, threads))));
}
