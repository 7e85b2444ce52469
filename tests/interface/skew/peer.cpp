// A peer of another interface version, for the skew tests: built from that version's definition
// and the library's templates, not from the library.
//
//   skew_peer_vN serve PATH    serves version N's chip service at PATH until SIGTERM
//   skew_peer_vN client PATH   calls the service at PATH as version N's client; one line a step
#include <binder_host/transport.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peer_types.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
namespace {

// The codes this process's handlers did not know, as the handlers answered them.
class RefusedCodes {
 public:
  // Records the code and returns the refusal in one call, so a handler cannot answer unknown
  // without the code showing up in the client's report. The lock is needed because handlers run
  // while the main thread waits or reads text().
  binder_status_t refuse(transaction_code_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    return STATUS_UNKNOWN_TRANSACTION;
  }
  // Joins the codes in the order they arrived, repeats included: 25 then 31 gives "25 31", an
  // empty list gives "none".
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (transaction_code_t code : codes_) text += (text.empty() ? "" : " ") + std::to_string(code);
    return text.empty() ? "none" : text;
  }

 private:
  std::mutex mutex_;
  std::vector<transaction_code_t> codes_;
};
// One list for the whole process, filled by both onTransact handlers below. In a client peer it
// holds the callback codes that the service sent and this version lacks.
RefusedCodes gRefused;

}  // namespace

// Knows a single code. A callback method that the peer does not declare ends in refuse(), as
// getRadioStateResponse (code 25) does in the version-1 peer.
binder_status_t IZtChipSrvSatCallback::onTransact(AIBinder* binder, transaction_code_t code,
                                                  const AParcel* in, AParcel* out) {
  using I = IZtChipSrvSatCallback;
  return internal::onTransact<I>(binder, code, out, [&](I* impl) -> binder_status_t {
    if (code == peer::StackResponse::code) return peer::StackResponse::serve(impl, in, out);
    return gRefused.refuse(code);
  });
}

binder_status_t IZtChipSrvSat::onTransact(AIBinder* binder, transaction_code_t code,
                                          const AParcel* in, AParcel* out) {
  using I = IZtChipSrvSat;
  return internal::onTransact<I>(binder, code, out, [&](I* impl) -> binder_status_t {
    // The labels are compile-time constants from this peer's method table, so two methods with the
    // same code would not compile.
    switch (code) {
      case peer::Stack::code:
        return peer::Stack::serve(impl, in, out);
      case peer::SetCallback::code:
        return peer::SetCallback::serve(impl, in, out);
      case peer::TestTtCp::code:
        return peer::TestTtCp::serve(impl, in, out);
      case peer::RadioState::code:
        return peer::RadioState::serve(impl, in, out);
#if ZTCHIP_PEER_VERSION >= 3
      case peer::Temperature::code:
        return peer::Temperature::serve(impl, in, out);
#endif
    }
    // Reached by methods newer than this peer's definition and also by those the definition has
    // but the peer does not declare.
    return gRefused.refuse(code);
  });
}

namespace peer {
namespace {

// Sent behind the SatResponseInfo record, so a reader that skips too much or too little of a
// record of another version gets this text wrong.
const std::string kStackName = "peer stack of version " + std::to_string(kInterfaceVersion);

// Answers a stack request through the registered callback rather than in the reply. The other
// requests are answered directly or just acknowledged.
class Service : public Stub<IZtChipSrvSat> {
 public:
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t first) override {
    std::shared_ptr<IZtChipSrvSatCallback> callback;
    int32_t serial = 0;
    {
      // Takes the callback and serial together, then releases the lock before calling out. The
      // mutex is not recursive, so a callback that led back to setCallback in the same thread
      // would otherwise deadlock. The serial advances even when no callback is registered.
      std::lock_guard<std::mutex> lock(mutex_);
      callback = callback_;
      serial = ++serial_;
    }
    // The callback's status is dropped, so the request reports ok even if the answer could not be
    // delivered. A first request with 42 answers with firstInt 1 and secondInt 42.
    if (callback)
      (void)callback->getProtocolStackVersionResponse(responseInfo(serial, first), kStackName);
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier callback. Null clears the registration, after which stack requests
    // still succeed but send no answer.
    callback_ = callback;
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus testTtCp(const std::string& text, std::string* out) override {
    // The prefix shows which version answered: "hello" comes back from the version-3 peer as
    // "version 3: hello".
    return internal::okWith(out, "version " + std::to_string(kInterfaceVersion) + ": " + text);
  }
  ::ndk::ScopedAStatus getRadioState(int32_t) override { return ::ndk::ScopedAStatus::ok(); }
#if ZTCHIP_PEER_VERSION >= 3
  ::ndk::ScopedAStatus getChipTemperature(int32_t* out) override {
    return internal::okWith(out, int32_t{41});
  }
#endif

 private:
  std::mutex mutex_;
  std::shared_ptr<IZtChipSrvSatCallback> callback_;
  int32_t serial_ = 0;
};

// Keeps the first stack response it is given.
class Callback : public Stub<IZtChipSrvSatCallback> {
 public:
  ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& info,
                                                       const std::string& version) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Later responses leave the stored text alone, so the reported line depends only on the first
    // one.
    if (!received_) received_ = detail::recordToString("SatResponseInfo", info) + " " + version;
    arrived_.notify_all();
    return ::ndk::ScopedAStatus::ok();
  }
  // Returns nullopt if nothing arrives within 20 seconds, which client() prints as "none". The
  // predicate also covers a response that came before the wait began.
  std::optional<std::string> waitForResponse() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.has_value(); });
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<std::string> received_;
};

int serve(const char* path) {
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto service = ::ndk::SharedRefBase::make<Service>();
  ::ndk::SpAIBinder binder = service->asBinder();
  ABinderHost_Server* server = nullptr;
  if (binder_status_t status = ABinderHost_serve(path, binder.get(), 0, &server);
      status != STATUS_OK) {
    std::fprintf(stderr, "cannot serve at %s: status %d\n", path, status);
    return 1;
  }
  // Printed only once serving has succeeded, because the test waits for "serving at" on stderr
  // before it connects.
  std::fprintf(stderr, "version %d serving at %s\n", kInterfaceVersion, path);
  int signal = 0;
  // Taking the signal here instead of dying from it lets the process clean up and exit with 0,
  // which the test checks.
  sigwait(&stop, &signal);
  ABinderHost_Server_delete(server);
  return 0;
}

// The test compares stdout line by line, so the order and wording of the steps are part of the
// contract. Failures to connect go to stderr and give exit code 1.
int client(const char* path) {
  AIBinder* root = nullptr;
  if (binder_status_t status = ABinderHost_connect(path, &root); status != STATUS_OK) {
    std::fprintf(stderr, "cannot connect to %s: status %d\n", path, status);
    return 1;
  }
  ::ndk::SpAIBinder binder(root);
  std::shared_ptr<IZtChipSrvSat> service = IZtChipSrvSat::fromBinder(binder);
  if (!service) {
    std::fprintf(stderr, "%s is not a chip service\n", path);
    return 1;
  }
  Output out;
  out.line("own version: " + std::to_string(kInterfaceVersion) + " " + kInterfaceHash);
  int32_t version = 0;
  // line() takes the value by reference and reads it only after the call has filled it in, so it
  // does not matter in which order the arguments are evaluated.
  out.line("getInterfaceVersion", service->getInterfaceVersion(&version), version);
  std::string hash;
  out.line("getInterfaceHash", service->getInterfaceHash(&hash), hash);

  auto callback = ::ndk::SharedRefBase::make<Callback>();
  // Must come before the requests below, whose answers arrive through this callback.
  out.line("setCallback", service->setCallback(callback));
  versionSteps(*service, out);
  out.line("getProtocolStackVersion", service->getProtocolStackVersion(42));
  out.line("getProtocolStackVersionResponse: " + callback->waitForResponse().value_or("none"));
  // Read after the wait for the stack response, which leaves time for the answer to the earlier
  // getRadioState to arrive and be refused.
  out.line("refused codes: " + gRefused.text());

  // Withdraws the callback while the connection is still up; the disconnect has to come last.
  out.line("setCallback(null)", service->setCallback(nullptr));
  (void)ABinderHost_disconnect(binder.get());
  return 0;
}

}  // namespace
}  // namespace peer
}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat

// Exit codes: 0 for a completed run, 1 when serving or connecting fails, 2 for wrong arguments.
int main(int argc, char** argv) {
  using namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer;
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "client") == 0) return client(argv[2]);
  std::fprintf(stderr, "usage: %s serve|client PATH\n", argv[0]);
  return 2;
}
