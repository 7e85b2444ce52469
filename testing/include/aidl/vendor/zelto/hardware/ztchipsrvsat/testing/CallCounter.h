// CallCounter: lets a test wait, with a deadline, for calls that arrive on the transport's threads,
// as one-way calls and callbacks do after the call that caused them has returned.
#pragma once

#include <android/binder_auto_utils.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

//   CallCounter responses;  // declared before the mock, so that it outlives the mock's actions
//   EXPECT_CALL(*callback, dialResponse(_)).WillOnce(responses.ReturnOkAndCount());
//   ... dial ...
//   ASSERT_TRUE(responses.waitFor(1, std::chrono::seconds(10)));
class CallCounter {
 public:
  // A gMock action: counts the call, then answers ok.
  auto ReturnOkAndCount() {
    return [this](const auto&...) {
      count();
      return ::ndk::ScopedAStatus::ok();
    };
  }

  void count() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    arrived_.notify_all();
  }

  // True once `calls` calls have arrived; false if they did not within `timeout`.
  bool waitFor(int calls, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return calls_ >= calls; });
  }

  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int calls_ = 0;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
