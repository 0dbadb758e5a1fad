// Runs independent tasks on a few threads. The smallest mode hands out its
// blocks, bands, forms, segments and cuts this way; each task writes only its
// own results, so what the tasks produce does not depend on how many threads
// ran them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel_detail {

// Threads kept for the next calls: the smallest mode hands out many short
// tasks (a cut's prices, a segment's parse), for which starting a thread
// costs more than the task, and a thread keeps its compressor storage
// between tasks. A thread idle for kIdle ends.
class ThreadPool {
public:
    static ThreadPool& Get()
    {
        // Never destroyed: idle threads may still wait on it while the process ends.
        static ThreadPool* pool = new ThreadPool;
        return *pool;
    }
    // Runs `job` on an idle thread or a new one; false when the system
    // refuses a new thread.
    bool Post(std::function<void()> job)
    {
        std::unique_lock lock(mutex_);
        if (idle_ > jobs_.size()) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return true;
        }
        lock.unlock();
        try {
            std::thread([this, first = std::move(job)]() mutable {
                first();
                first = nullptr;
                Work();
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    static constexpr std::chrono::milliseconds kIdle{500};
    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                job = nullptr;
                lock.lock();
                continue;
            }
            ++idle_;
            const bool woken = wake_.wait_for(lock, kIdle, [&] { return !jobs_.empty(); });
            --idle_;
            if (!woken)
                return;
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    size_t idle_ = 0;  // threads waiting for a job
};

// The helpers of one call that have not finished yet.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    size_t count = 0;
};

}  // namespace parallel_detail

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
    // The helpers share the count of those still running; the last one out
    // wakes this thread. A thread the system refuses leaves its tasks to the
    // threads running.
    const auto pending = std::make_shared<parallel_detail::Pending>();
    for (size_t w = 1; w < workers; ++w) {
        {
            const std::lock_guard lock(pending->mutex);
            ++pending->count;
        }
        const bool posted = parallel_detail::ThreadPool::Get().Post([pending, &run, w] {
            run(w);
            const std::lock_guard lock(pending->mutex);
            if (--pending->count == 0)
                pending->done.notify_all();
        });
        if (!posted) {
            const std::lock_guard lock(pending->mutex);
            --pending->count;
            break;
        }
    }
    run(0);
    {
        std::unique_lock lock(pending->mutex);
        pending->done.wait(lock, [&] { return pending->count == 0; });
    }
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
