// A fixed pool of worker threads for pure work over bytes, and the number
// of threads a run may use.
//
// The main thread hands jobs out and takes them back, finished, strictly in
// the order it handed them out, so whatever it does with the results
// follows the order of the work. A worker runs only the pool's procedure
// over the job it took: it makes no host call, raises nothing and touches no
// run-wide record; every signal is blocked on it, so signals reach the main
// thread. A pool that could start no thread runs each job on the main
// thread as it is handed out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The work of a pool: a procedure over one job record.
using JobWork = void (*)(void* job);

struct WorkerPool {
  struct Entry {
    void* job = nullptr;
    bool done = false;
  };
  JobWork work = nullptr;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable jobWaiting;  // the workers wait here for a job
  std::condition_variable jobDone;     // the main thread waits here for the oldest
  std::deque<Entry> jobs;              // handed out and not taken back, oldest first
  size_t started = 0;                  // jobs[0, started) have been taken by a worker
  bool stopping = false;
  // Jobs handed out and not yet taken by a worker, and the workers that
  // look for one without sleeping.
  std::atomic<size_t> waitingJobs{0};
  std::atomic<int> spinning{0};

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Waits for the jobs under way and ends the workers (StopWorkers).
  ~WorkerPool();
};

// Starts `count` workers running `work`; returns how many started (a
// thread the host refuses is done without).
int StartWorkers(WorkerPool& pool, int count, JobWork work);

// Hands `job` out to the next free worker.
void HandOut(WorkerPool& pool, void* job);

// The oldest job handed out, once it is done; nullptr when none is out.
void* TakeBack(WorkerPool& pool);

// The number of jobs handed out and not taken back.
size_t JobsOut(WorkerPool& pool);

// Waits for the jobs under way, drops those not started, and ends the
// workers. The pool may be started again.
void StopWorkers(WorkerPool& pool);

// The number of processors this run may use (its affinity), at least 1.
int UsableProcessors();
