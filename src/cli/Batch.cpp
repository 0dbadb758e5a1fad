/*
 * Runs a batch's jobs on several threads while the report comes out in input order. Workers draw
 * indices from a shared atomic counter, pass the memory gate when a budget applies, run the job
 * and hand its result to the report, which holds it until its predecessors are printed. Gate and
 * report have a mutex each, and neither is held while a job runs.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/Convert.h"

namespace {

// Prints finished results in input order and keeps the progress line.
class OrderedReport {
public:
    // Draws without the mutex, as no worker exists yet.
    OrderedReport(size_t count, bool progress) : results_(count), progress_(progress) { DrawProgress(); }

    void Finish(size_t index, JobResult result)
    {
        std::lock_guard lock(mutex_);
        if (!result.ok)
            ++failures_;
        results_[index] = std::move(result);
        ++done_;
        ClearProgress();
        // Prints the unbroken run of finished results. If job 2 ends first, nothing is printed;
        // once 0 ends, 0 is; once 1 ends, 1 and the waiting 2 are.
        while (next_ < results_.size() && results_[next_]) {
            const JobResult& r = *results_[next_];
            std::fwrite(r.out.data(), 1, r.out.size(), stdout);
            std::fflush(stdout);
            std::fwrite(r.err.data(), 1, r.err.size(), stderr);
            results_[next_].reset();  // printed; free its text
            ++next_;
        }
        DrawProgress();
    }

    void End()
    {
        std::lock_guard lock(mutex_);
        ClearProgress();
    }

    // Takes no lock, so call it only after the workers have been joined.
    size_t failures() const { return failures_; }

private:
    void ClearProgress()
    {
        if (progress_ && drawn_) {
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }
    void DrawProgress()
    {
        if (progress_ && done_ < results_.size()) {
            std::fprintf(stderr, "%zu/%zu", done_, results_.size());
            std::fflush(stderr);
            drawn_ = true;
        }
    }

    std::mutex mutex_;
    std::vector<std::optional<JobResult>> results_;
    size_t next_ = 0, done_ = 0, failures_ = 0;
    bool progress_ = false, drawn_ = false;
};

// Lets jobs start in input order while their estimated memory fits the
// budget beside that of the running jobs; one job always may run.
class MemoryGate {
public:
    explicit MemoryGate(uint64_t budget) : budget_(budget) {}

    void Enter(size_t index, uint64_t need)
    {
        std::unique_lock lock(mutex_);
        // A job larger than the budget may run alone and leave inUse_ above budget_; testing that
        // first keeps the unsigned subtraction from wrapping. With budget 100 and 70 in use, a
        // need of 30 enters and 31 waits.
        changed_.wait(lock, [&] {
            return turn_ == index && (running_ == 0 || (inUse_ <= budget_ && need <= budget_ - inUse_));
        });
        ++turn_;
        ++running_;
        inUse_ += need;
        // The turn has moved on, so the next index may fit already, without waiting for a Leave.
        changed_.notify_all();
    }

    void Leave(uint64_t need)
    {
        std::lock_guard lock(mutex_);
        --running_;
        inUse_ -= need;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const uint64_t budget_;
    uint64_t inUse_ = 0;
    size_t running_ = 0, turn_ = 0;
};

}  // namespace

size_t RunBatch(size_t count, unsigned threads, bool progress, const std::function<JobResult(size_t)>& job,
                const MemoryPlan& memory)
{
    OrderedReport report(count, progress);
    std::atomic<size_t> nextJob{0};
    const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
    const bool gated = workers > 1 && memory.budget != 0 && memory.estimate;
    MemoryGate gate(memory.budget);
    auto worker = [&] {
        for (size_t i; (i = nextJob.fetch_add(1)) < count;) {
            if (!gated) {
                report.Finish(i, job(i));
                continue;
            }
            const uint64_t need = memory.estimate(i);
            gate.Enter(i, need);
            // Gives the need back when the inner block ends, before Finish, so that waiting for
            // the report's lock holds up no other job.
            struct Admission {
                MemoryGate& gate;
                uint64_t need;
                ~Admission() { gate.Leave(need); }
            };
            std::optional<JobResult> result;
            {
                const Admission admitted{gate, need};
                result = job(i);
            }
            report.Finish(i, std::move(*result));
        }
    };
    if (workers <= 1) {
        worker();
    } else {
        // The threads join as this block closes, so End and failures see every result.
        std::vector<std::jthread> pool;
        for (size_t t = 0; t < workers; ++t)
            pool.emplace_back(worker);
    }
    report.End();
    return report.failures();
}
