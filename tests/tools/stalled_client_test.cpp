// A client that stops reading costs the example service's other clients nothing: the service, a
// stopped `ztchipsrvsat-cli listen` and this process's clients, each a real process.

#include <binder_host/transport.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "recording_callbacks.h"
#include "service_connection.h"
#include "service_fixture.h"

namespace {

using namespace ztchip_test;
using aidl::vendor::zelto::hardware::ztchipsrvsat::BnBdChipSrvSatCallback;
using ztchip_example::Event;
using ztchip_example::EventQueue;
using ztchip_example::RecordingCallback;
using ztchip_example::ServiceConnection;

// A liveness bound, far above the normal pace even under sanitizers: a stall hits it, a slow
// machine does not.
constexpr auto kGenerous = 60s;

// Counts the BD data echoed back, by the `first` the sender numbered it with.
class EchoCounter final : public BnBdChipSrvSatCallback {
 public:
  ndk::ScopedAStatus bdSendData(int32_t first, int32_t /*second*/,
                                const std::vector<uint8_t>& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first == next_ && data.size() == expectedSize_) {
      ++next_;
    } else {
      ++wrong_;
    }
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus bdEphSendData(int32_t, int32_t, const std::vector<uint8_t>&) override {
    return ndk::ScopedAStatus::ok();
  }

  explicit EchoCounter(size_t expectedSize) : expectedSize_(expectedSize) {}
  // Waits until at least `count` echoes came in order; false at the deadline.
  bool waitFor(int32_t count, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return next_ >= count; });
  }
  int32_t wrong() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wrong_;
  }

 private:
  const size_t expectedSize_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t next_ = 0;
  int32_t wrong_ = 0;
};

// The next event named `name` (others are skipped and counted in `skipped`), or nullopt.
std::optional<Event> nextNamed(EventQueue& queue, const std::string& name,
                               Clock::time_point deadline,
                               std::vector<std::string>* skipped = nullptr) {
  while (std::optional<Event> event = queue.popUntil(deadline)) {
    if (event->line.name() == name) return event;
    if (skipped != nullptr) skipped->push_back(event->line.name());
  }
  return std::nullopt;
}

// One stopped client registered for every callback; meanwhile another client sends BD data well
// past that client's window and an ordinary client makes its requests, and the service's periodic
// signal reports keep coming. Every answer reaches the live clients; the stopped one misses its
// callbacks, which the dump counts.
TEST_F(ServiceTest, StoppedClientStallsOnlyItself) {
  std::unique_ptr<Child> holder = startCli({"listen"});
  ASSERT_TRUE(eventually([&] { return contains(holder->err(), "listening at"); })) << holder->err();
  holder->signal(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return transport_test::isStopped(holder->pid()); }));

  // The ordinary client: requests, each answered through its callback.
  ServiceConnection ordinary;
  ASSERT_EQ(ordinary.open(socket_), STATUS_OK);
  auto events = std::make_shared<EventQueue>();
  ASSERT_TRUE(
      ordinary.service()->setCallback(ndk::SharedRefBase::make<RecordingCallback>(events)).isOk());
  const auto answer = [&](const std::string& response, int32_t first) {
    std::optional<Event> event = nextNamed(*events, response, Clock::now() + kGenerous);
    return event && event->info && event->info->secondInt == first && event->info->thirdInt == 0;
  };
  ASSERT_TRUE(ordinary.service()->setPower(1, 1, 0).isOk());
  ASSERT_TRUE(answer("setPowerResponse", 1));

  // The BD client: 64 KiB a call, 16 times the window in all, with a few calls in flight.
  constexpr int32_t kBdCalls = 400;
  constexpr size_t kBdBytes = 64 * 1024;
  constexpr int32_t kInFlight = 8;
  constexpr int32_t kWindowOfBdCalls = ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES / kBdBytes;
  static_assert(kInFlight * 2 <= kWindowOfBdCalls);
  ServiceConnection bdClient;
  ASSERT_EQ(bdClient.open(socket_), STATUS_OK);
  auto echoes = ndk::SharedRefBase::make<EchoCounter>(kBdBytes);
  ASSERT_TRUE(bdClient.service()->bdSetCallback(echoes).isOk());
  std::atomic<int32_t> bdSent{0};
  std::thread bdSender([&] {
    const std::vector<uint8_t> data(kBdBytes, 0x5a);
    const auto deadline = Clock::now() + kGenerous;
    for (int32_t i = 0; i < kBdCalls; ++i) {
      if (i >= kInFlight && !echoes->waitFor(i - kInFlight + 1, deadline)) return;
      if (!bdClient.service()->bdSendData(i, 0, data).isOk()) return;
      bdSent = i + 1;
    }
  });

  // Once the stopped client's window is full of BD data, the answers to these requests (sent to
  // every client) fill what room is left there, to less than one small callback.
  ASSERT_TRUE(echoes->waitFor(2 * kWindowOfBdCalls, Clock::now() + kGenerous));
  constexpr int32_t kRequests = 1000;
  int32_t answered = 0;
  for (int32_t i = 0; i < kRequests; ++i) {
    if (!ordinary.service()->getSignalStrength(1000 + i).isOk()) break;
    if (!answer("getSignalStrengthResponse", 1000 + i)) break;
    ++answered;
  }
  bdSender.join();
  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(bdSent, kBdCalls);
  EXPECT_TRUE(echoes->waitFor(kBdCalls, Clock::now() + kGenerous));
  EXPECT_EQ(echoes->wrong(), 0);

  // The stopped client's window is full by now: the service's own thread, which sends the
  // periodic reports, does not wait for it either.
  const Result dump = cli({"dump"});
  EXPECT_TRUE(
      contains(dump.out, "pid " + std::to_string(holder->pid()) + " callback bd-callback, missed "))
      << dump.out;
  ASSERT_TRUE(ordinary.service()->configSignalInfo(2, 1, {}).isOk());
  ASSERT_TRUE(answer("configSignalInfoResponse", 2));
  for (int report = 0; report < 3; ++report) {
    SCOPED_TRACE("signal report " + std::to_string(report));
    ASSERT_TRUE(nextNamed(*events, "currentSignalStrength", Clock::now() + 10s));
  }
  // Once it goes on and has run what was queued for it, the stopped client hears again.
  holder->signal(SIGCONT);
  int32_t probe = 5000;
  EXPECT_TRUE(eventually(
      [&] {
        ++probe;
        return ordinary.service()->getRadioState(probe).isOk() &&
               answer("getRadioStateResponse", probe) &&
               contains(holder->out(), " first=" + std::to_string(probe) + " error=0");
      },
      kGenerous));
  // This process lost nothing.
  EXPECT_FALSE(contains(cli({"dump"}).out, "pid " + std::to_string(getpid()) +
                                               " callback"
                                               " bd-callback, missed"));
}

}  // namespace
