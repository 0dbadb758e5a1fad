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
#include <type_traits>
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
            queued_.store(jobs_.size(), std::memory_order_release);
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
    static constexpr int kLookouts = 200;
    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                queued_.store(jobs_.size(), std::memory_order_release);
                lock.unlock();
                job();
                job = nullptr;
                lock.lock();
                continue;
            }
            ++idle_;
            // Looks out for a while before sleeping: the next call usually
            // comes soon, and a thread woken from sleep may wait long for a
            // processor on a busy machine.
            lock.unlock();
            for (int k = 0; k < kLookouts && queued_.load(std::memory_order_acquire) == 0; ++k)
                std::this_thread::yield();
            lock.lock();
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
    std::atomic<size_t> queued_{0};  // jobs_.size(), for the threads looking out
};

// What the threads of one call share. It outlives the call: a helper that
// starts after the caller has done every task finds it closed and leaves at
// once, so the caller waits only for the helpers that took tasks (on a busy
// machine a woken thread may wait long for a processor).
struct Call {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    size_t active = 0;  // helpers running tasks
    std::atomic<size_t> next{0};
    size_t count = 0;
    void* task = nullptr;
    void (*call)(void* task, size_t index, size_t worker) = nullptr;
    std::exception_ptr failure;

    // Runs tasks until none is left. An exception of a task (a failed
    // allocation) stops the handing out and reaches the caller once every
    // thread has stopped, as on one thread.
    void Run(size_t worker)
    {
        try {
            for (size_t i; (i = next.fetch_add(1)) < count;)
                call(task, i, worker);
        } catch (...) {
            next = count;
            const std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    }
    void Help(size_t worker)
    {
        {
            const std::lock_guard lock(mutex);
            if (closed)
                return;
            ++active;
        }
        Run(worker);
        const std::lock_guard lock(mutex);
        if (--active == 0 && closed)
            done.notify_all();
    }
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
    const auto call = std::make_shared<parallel_detail::Call>();
    call->count = count;
    call->task = const_cast<void*>(static_cast<const void*>(&task));
    call->call = [](void* t, size_t i, size_t worker) { (*static_cast<std::remove_reference_t<Task>*>(t))(i, worker); };
    // A thread the system refuses leaves its tasks to the threads running.
    for (size_t w = 1; w < workers; ++w)
        if (!parallel_detail::ThreadPool::Get().Post([call, w] { call->Help(w); }))
            break;
    call->Run(0);
    {
        std::unique_lock lock(call->mutex);
        call->closed = true;
        call->done.wait(lock, [&] { return call->active == 0; });
    }
    if (call->failure)
        std::rethrow_exception(call->failure);
}

// The threads each of `tasks` tasks run side by side may use of `threads`
// in all: an equal share, at least one.
inline unsigned ThreadShare(unsigned threads, size_t tasks)
{
    threads = std::max(threads, 1u);
    return std::max(1u, unsigned(threads / std::max<size_t>(1, std::min<size_t>(tasks, threads))));
}
