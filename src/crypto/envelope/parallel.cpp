#include "parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace quenlatch_crypto::envelope {

namespace {

// Threads kept for every call: a first sync calls in hundreds of rounds, and
// starting and ending the helpers each time (their stacks mapped, faulted in
// and unmapped again) cost the calling thread more than its share of the work.
class HelperPool {
public:
    static HelperPool& shared() {
        // Never destroyed: the helpers wait on it until the process ends.
        static auto* pool = new HelperPool;
        return *pool;
    }

    // Queues `helpers` runs of `work`, with at least as many threads to take them where the system allows.
    void post(std::size_t helpers, const std::function<void()>& work) {
        const std::scoped_lock lock(mutex_);
        for (std::size_t at = 0; at < helpers; ++at) queue_.push_back(work);
        while (threads_ < helpers) {
            try {
                std::thread(&HelperPool::serve, this).detach();
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running share the rest
            }
            ++threads_;
        }
        ready_.notify_all();
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t threads_ = 0;
};

}  // namespace

// One run's tasks. A helper that starts after the caller has finished every
// task leaves at once, so the caller never waits for a helper still queued
// (behind another run's work, or behind its own caller's).
struct ParallelRun::Call {
    Call(std::size_t count, std::function<void(std::size_t, unsigned)> job) : count(count), job(std::move(job)) {}

    void run(unsigned worker) {
        for (std::size_t task = next++; task < count; task = next++) job(task, worker);
    }

    const std::size_t count;
    const std::function<void(std::size_t, unsigned)> job;
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned> workers_taken{1};
    std::mutex mutex;
    std::condition_variable idle;
    unsigned running = 0;
    bool closed = false;
};

ParallelRun::ParallelRun(std::size_t count, unsigned threads, std::function<void(std::size_t, unsigned)> job)
    : call_(std::make_shared<Call>(count, std::move(job))) {
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
    if (workers <= 1) return;
    HelperPool::shared().post(workers - 1, [call = call_] {
        {
            const std::scoped_lock lock(call->mutex);
            if (call->closed) return;
            ++call->running;
        }
        // Each helper its own worker number below `workers`, whichever order they start in.
        call->run(call->workers_taken++);
        const std::scoped_lock lock(call->mutex);
        if (--call->running == 0) call->idle.notify_all();
    });
}

ParallelRun::ParallelRun(ParallelRun&&) noexcept = default;

ParallelRun::~ParallelRun() { wait(); }

void ParallelRun::wait() {
    if (!call_) return;
    call_->run(0);
    std::unique_lock lock(call_->mutex);
    call_->closed = true;
    call_->idle.wait(lock, [&] { return call_->running == 0; });
    lock.unlock();
    call_.reset();
}

void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, unsigned)>& job) {
    if (std::min<std::size_t>(threads, count) <= 1) {
        for (std::size_t task = 0; task < count; ++task) job(task, 0);
        return;
    }
    ParallelRun(count, threads, job).wait();
}

}  // namespace quenlatch_crypto::envelope
