#include "support/threads/worker_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>

namespace {

// A job that takes a while, longer for some than for others, so that later
// jobs finish before earlier ones.
struct Job {
  int order = 0;
  int spin = 0;
  std::atomic<int>* running = nullptr;
  int mostRunning = 0;
  bool signalsBlocked = false;
  uint64_t result = 0;
};

void Work(void* record) {
  Job& job = *static_cast<Job*>(record);
  int now = ++*job.running;
  job.mostRunning = now;
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  job.signalsBlocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
  uint64_t value = static_cast<uint64_t>(job.order);
  for (int k = 0; k < job.spin; ++k) value = value * 6364136223846793005u + 1442695040888963407u;
  job.result = value;
  --*job.running;
}

TEST(WorkerPool, TakesJobsBackInTheOrderHandedOut) {
  std::mt19937 random(7);
  std::atomic<int> running{0};
  for (int threads : {1, 2, 3, 7}) {
    WorkerPool pool;
    ASSERT_EQ(StartWorkers(pool, threads, Work), threads);
    constexpr int kSlots = 9;
    std::vector<Job> slots(kSlots);
    int handed = 0, taken = 0, mostRunning = 0;
    while (taken < 200) {
      // A fixed number of jobs out at once; the oldest is taken back first.
      while (handed < 200 && JobsOut(pool) < kSlots) {
        Job& job = slots[static_cast<size_t>(handed % kSlots)];
        job = Job{handed++, static_cast<int>(random() % 200000), &running};
        HandOut(pool, &job);
      }
      Job* job = static_cast<Job*>(TakeBack(pool));
      ASSERT_NE(job, nullptr);
      ASSERT_EQ(job->order, taken) << threads << " threads";
      EXPECT_TRUE(job->signalsBlocked);
      mostRunning = std::max(mostRunning, job->mostRunning);
      ++taken;
    }
    EXPECT_EQ(TakeBack(pool), nullptr);
    EXPECT_LE(mostRunning, threads);
  }
}

TEST(WorkerPool, WithoutThreadsTheMainThreadWorks) {
  std::atomic<int> running{0};
  WorkerPool pool;
  ASSERT_EQ(StartWorkers(pool, 0, Work), 0);
  std::vector<Job> jobs(5);
  for (int k = 0; k < 5; ++k) {
    jobs[static_cast<size_t>(k)] = Job{k, 1000, &running};
    HandOut(pool, &jobs[static_cast<size_t>(k)]);
    EXPECT_NE(jobs[static_cast<size_t>(k)].result, 0u);  // done at once
  }
  for (int k = 0; k < 5; ++k) EXPECT_EQ(static_cast<Job*>(TakeBack(pool))->order, k);
  EXPECT_FALSE(jobs[0].signalsBlocked);
}

// Stopping waits for the jobs under way and drops the others: a job's record
// is never touched once StopWorkers has returned.
TEST(WorkerPool, StoppingDropsJobsNotStarted) {
  std::atomic<int> running{0};
  WorkerPool pool;
  StartWorkers(pool, 2, Work);
  std::vector<Job> jobs(50);
  for (int k = 0; k < 50; ++k) {
    jobs[static_cast<size_t>(k)] = Job{k + 1, 300000, &running};
    HandOut(pool, &jobs[static_cast<size_t>(k)]);
  }
  StopWorkers(pool);
  EXPECT_EQ(running.load(), 0);
  int done = 0;
  for (const Job& job : jobs) done += job.result != 0 ? 1 : 0;
  EXPECT_LT(done, 50);
  EXPECT_EQ(JobsOut(pool), 0u);
  // Started again, it works again.
  StartWorkers(pool, 2, Work);
  Job again{1, 10, &running};
  HandOut(pool, &again);
  EXPECT_EQ(TakeBack(pool), &again);
}

TEST(WorkerPool, UsableProcessors) {
  cpu_set_t processors;
  ASSERT_EQ(sched_getaffinity(0, sizeof processors, &processors), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&processors));
}

}  // namespace
