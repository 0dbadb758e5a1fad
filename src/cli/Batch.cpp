#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/Convert.h"

namespace {

// Prints finished results in input order and keeps the progress line.
class OrderedReport {
public:
    OrderedReport(size_t count, bool progress) : results_(count), progress_(progress) { DrawProgress(); }

    void Finish(size_t index, JobResult result)
    {
        std::lock_guard lock(mutex_);
        if (!result.ok)
            ++failures_;
        results_[index] = std::move(result);
        ++done_;
        ClearProgress();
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

}  // namespace

size_t RunBatch(size_t count, unsigned threads, bool progress, const std::function<JobResult(size_t)>& job)
{
    OrderedReport report(count, progress);
    std::atomic<size_t> nextJob{0};
    auto worker = [&] {
        for (size_t i; (i = nextJob.fetch_add(1)) < count;)
            report.Finish(i, job(i));
    };
    const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
    if (workers <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        for (size_t t = 0; t < workers; ++t)
            pool.emplace_back(worker);
    }
    report.End();
    return report.failures();
}
