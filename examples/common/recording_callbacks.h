// Client-side callbacks that turn every response, indication and BD data call into an Event and
// queue it, so that the thread that made the request can wait for its answer. The service calls
// them on the process's binder threads; the queue is the only state they share.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "event_line.h"

namespace ztchip_example {

// One callback call, ready to print. Without `info` it answers no request: it is an indication or
// BD data, which can arrive between a request and its response.
struct Event {
  EventLine line;
  // Set for the responses: what a client matches its request against.
  std::optional<aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo> info;
};

// Thread-safe: any thread pushes, any thread waits.
class EventQueue {
 public:
  // Takes the event by value, so a caller that has finished with it can move it in and spare
  // copying its strings.
  void push(Event event);
  // The oldest event, waiting for one until `deadline`; nullopt when none came in time.
  std::optional<Event> popUntil(std::chrono::steady_clock::time_point deadline);

 private:
  // std::deque does no locking of its own, so events_ may only be touched with this held.
  std::mutex mutex_;
  // A wait on it can end without a push, so a waiter has to look at events_ again under mutex_. As
  // popUntil() takes a point in time and not a duration, a caller that skips events of no interest
  // can pass the same deadline again without lengthening its total wait.
  std::condition_variable ready_;
  std::deque<Event> events_;
};

// The process is the callee here: the service's calls arrive at this Bn object. The first
// parameter tells the two kinds of method apart, SatResponseInfo for the answer to a request and
// SatIndicationType for an indication; the declarations mix both kinds.
class RecordingCallback final
    : public aidl::vendor::zelto::hardware::ztchipsrvsat::BnZtChipSrvSatCallback {
 public:
  using SatCall = aidl::vendor::zelto::hardware::ztchipsrvsat::SatCall;
  using SatIndicationType = aidl::vendor::zelto::hardware::ztchipsrvsat::SatIndicationType;
  using SatLastCallFailCauseInfo =
      aidl::vendor::zelto::hardware::ztchipsrvsat::SatLastCallFailCauseInfo;
  using SatRadioState = aidl::vendor::zelto::hardware::ztchipsrvsat::SatRadioState;
  using SatRegStateResult = aidl::vendor::zelto::hardware::ztchipsrvsat::SatRegStateResult;
  using SatResponseInfo = aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo;
  using SatSendSmsResult = aidl::vendor::zelto::hardware::ztchipsrvsat::SatSendSmsResult;

  // Shares ownership of the queue, so a call that arrives late still finds it, even when the
  // client has let go of its own pointer.
  explicit RecordingCallback(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}

  ndk::ScopedAStatus dialResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus getCurrentCallsResponse(const SatResponseInfo& info,
                                             const std::vector<SatCall>& calls) override;
  ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus getLastCallFailCauseResponse(const SatResponseInfo& info,
                                                  const SatLastCallFailCauseInfo& cause) override;
  ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& info,
                                     const SatSendSmsResult& result) override;
  ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus requestRegistrationResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus setIndicationFilterResponse(const SatResponseInfo& info) override;
  // `strength` and `quality` have the same type, so the compiler does not notice when they are
  // swapped; currentSignalStrength() takes them in the same order.
  ndk::ScopedAStatus getSignalStrengthResponse(const SatResponseInfo& info, int32_t strength,
                                               int32_t quality) override;
  ndk::ScopedAStatus getRegistrationStateResponse(const SatResponseInfo& info,
                                                  const SatRegStateResult& state) override;
  ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& info,
                                                     const std::string& version) override;
  ndk::ScopedAStatus callStateChanged(SatIndicationType type) override;
  ndk::ScopedAStatus callRing(SatIndicationType type) override;
  // `voice` is a reference to the caller's data, good only during the call; whatever is queued has
  // to be a copy.
  ndk::ScopedAStatus downloadVoiceIndication(SatIndicationType type, int32_t call,
                                             const std::vector<uint8_t>& voice) override;
  // Three integers in a row: only their order tells the message reference, the status and the
  // error apart.
  ndk::ScopedAStatus newSmsStatusReport(SatIndicationType type, int32_t messageRef, int32_t status,
                                        int32_t error) override;
  ndk::ScopedAStatus newSms(SatIndicationType type, const std::vector<uint8_t>& pdu) override;
  ndk::ScopedAStatus gpsRequireIndication(SatIndicationType type) override;
  ndk::ScopedAStatus currentSignalStrength(SatIndicationType type, int32_t strength,
                                           int32_t quality) override;
  ndk::ScopedAStatus registrationStateChanged(SatIndicationType type,
                                              const SatRegStateResult& state) override;
  ndk::ScopedAStatus configSignalInfoResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& info) override;
  ndk::ScopedAStatus radioStateChanged(SatIndicationType type, SatRadioState state) override;
  ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& info,
                                           SatRadioState state) override;

 private:
  // Needs `info` next to the line because the Event of a response carries it for matching;
  // indication() has nothing to match and takes the line alone.
  ndk::ScopedAStatus response(EventLine line, const SatResponseInfo& info);
  ndk::ScopedAStatus indication(EventLine line);

  // The pointer is fixed at construction, so several binder threads can read it without a lock.
  const std::shared_ptr<EventQueue> queue_;
};

// A class of its own because BD data has its own interface and Bn base. Its calls carry neither a
// SatResponseInfo nor an indication type.
class RecordingBdCallback final
    : public aidl::vendor::zelto::hardware::ztchipsrvsat::BnBdChipSrvSatCallback {
 public:
  explicit RecordingBdCallback(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}

  ndk::ScopedAStatus bdSendData(int32_t first, int32_t second,
                                const std::vector<uint8_t>& data) override;
  ndk::ScopedAStatus bdEphSendData(int32_t first, int32_t second,
                                   const std::vector<uint8_t>& data) override;

 private:
  const std::shared_ptr<EventQueue> queue_;
};

// A client's callbacks of both interfaces, queueing into one queue: what it registers.
struct ClientCallbacks {
  // Must stay the first member: members are initialised in the order of declaration, and both
  // callbacks below are made from it. As they share it, events of both interfaces come out in the
  // order in which they were queued.
  const std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
  // make() and not std::make_shared: a SharedRefBase object keeps a reference to itself for ref(),
  // and a foreign shared_ptr would count owners separately from it.
  const std::shared_ptr<RecordingCallback> callback =
      ndk::SharedRefBase::make<RecordingCallback>(events);
  const std::shared_ptr<RecordingBdCallback> bdCallback =
      ndk::SharedRefBase::make<RecordingBdCallback>(events);
};

}  // namespace ztchip_example
