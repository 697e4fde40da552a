#include "support/threads/worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

#include "support/host/host_io.h"

namespace {

constexpr int kMostSpinning = 2;
constexpr int kSpins = 20000;

// A worker without a job looks for the next one for a short while (some
// hundred microseconds) before it sleeps, when fewer than kMostSpinning
// others do: a job handed out meanwhile needs no wake-up, which would cost
// the main thread the system call and, on a busy machine, often its
// processor, given to the thread it woke.
void Spin(WorkerPool& pool) {
  if (pool.spinning.fetch_add(1) >= kMostSpinning) {
    pool.spinning.fetch_sub(1);
    return;
  }
  for (int k = 0; k < kSpins && pool.waitingJobs.load(std::memory_order_relaxed) == 0; ++k) {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  pool.spinning.fetch_sub(1);
}

void RunWorker(WorkerPool& pool) {
  std::unique_lock<std::mutex> guard(pool.lock);
  for (;;) {
    if (!pool.stopping && pool.started == pool.jobs.size()) {
      guard.unlock();
      Spin(pool);
      guard.lock();
    }
    pool.jobWaiting.wait(guard, [&pool] { return pool.stopping || pool.started < pool.jobs.size(); });
    if (pool.stopping) return;
    // The entry stays where it is until it is done: only done entries are
    // taken from the front.
    WorkerPool::Entry& entry = pool.jobs[pool.started++];
    pool.waitingJobs.fetch_sub(1);
    guard.unlock();
    pool.work(entry.job);
    guard.lock();
    entry.done = true;
    pool.jobDone.notify_all();
  }
}

}  // namespace

WorkerPool::~WorkerPool() { StopWorkers(*this); }

int StartWorkers(WorkerPool& pool, int count, JobWork work) {
  StopWorkers(pool);
  pool.work = work;
  pool.stopping = false;
  if (count <= 0) return 0;
  pool.threads.reserve(static_cast<size_t>(count));
  // The workers start with every signal blocked, which they keep; when the
  // mask cannot be set, there are none, and the main thread does the work.
  HostCallsOf calls("threads");
  sigset_t all, before;
  sigfillset(&all);
  if (HostSignalMask(SIG_SETMASK, &all, &before) != 0) return 0;
  for (int k = 0; k < count; ++k) {
    try {
      pool.threads.emplace_back(RunWorker, std::ref(pool));
    } catch (const std::system_error&) {
      break;
    }
  }
  // The main thread's own mask comes back whatever the fault injection
  // plans: left blocked, no signal would reach the run.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return static_cast<int>(pool.threads.size());
}

void HandOut(WorkerPool& pool, void* job) {
  if (pool.threads.empty()) {
    pool.work(job);
    pool.jobs.push_back(WorkerPool::Entry{job, true});
    ++pool.started;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.jobs.push_back(WorkerPool::Entry{job, false});
    pool.waitingJobs.fetch_add(1);
  }
  // A worker that looks for a job finds it, or sleeps only after it has
  // looked again under the lock.
  if (pool.waitingJobs.load() > static_cast<size_t>(pool.spinning.load())) pool.jobWaiting.notify_one();
}

void* TakeBack(WorkerPool& pool) {
  std::unique_lock<std::mutex> guard(pool.lock);
  if (pool.jobs.empty()) return nullptr;
  pool.jobDone.wait(guard, [&pool] { return pool.jobs.front().done; });
  void* job = pool.jobs.front().job;
  pool.jobs.pop_front();
  --pool.started;
  return job;
}

size_t JobsOut(WorkerPool& pool) {
  std::lock_guard<std::mutex> guard(pool.lock);
  return pool.jobs.size();
}

void StopWorkers(WorkerPool& pool) {
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.stopping = true;
  }
  pool.jobWaiting.notify_all();
  for (std::thread& thread : pool.threads) thread.join();
  pool.threads.clear();
  pool.jobs.clear();
  pool.started = 0;
  pool.waitingJobs = 0;
  pool.stopping = false;
}

int UsableProcessors() {
  HostCallsOf calls("threads");
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (HostProcessorAffinity(&processors) != 0) return 1;
  int count = CPU_COUNT(&processors);
  return count < 1 ? 1 : count;
}
