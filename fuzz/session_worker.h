// A thread that lives as long as the fuzzer and runs one job at a time for it: the runtime's side
// of a socket pair, a client's call. A thread started and joined for each of them would cost more
// than most inputs do (under the sanitizers, a new thread's stacks are mapped afresh).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "fuzz_expect.h"

namespace ztchip_fuzz::session {

class Worker {
 public:
  Worker() : thread_([this] { loop(); }) { thread_.detach(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts `job` on the worker; the previous job must have been waited for.
  void start(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    FUZZ_EXPECT(!job_ && !running_);
    job_ = std::move(job);
    running_ = true;
    changed_.notify_all();
  }

  // Until the job started last has returned (at once when none runs).
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return static_cast<bool>(job_); });
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      job = nullptr;  // what the job captured goes before its end is told
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool running_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace ztchip_fuzz::session
