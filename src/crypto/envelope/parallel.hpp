#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace quenlatch_crypto::envelope {

// Runs job(task, worker) once for every task in [0, count), spread over
// `threads` threads, the caller's among them (worker 0). With one thread it
// is a plain loop on the caller's thread.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t, unsigned)>& job);

// parallel_for begun on the other threads (workers 1 and up) while the
// caller goes on with work of its own; wait() (or the end of the run) makes
// the caller worker 0 for the tasks left, and returns once all have run.
class ParallelRun {
public:
    ParallelRun(std::size_t count, unsigned threads, std::function<void(std::size_t, unsigned)> job);
    ~ParallelRun();
    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;
    ParallelRun(ParallelRun&&) noexcept;
    ParallelRun& operator=(ParallelRun&&) = delete;

    void wait();

    struct Call;

private:
    std::shared_ptr<Call> call_;
};

}  // namespace quenlatch_crypto::envelope
