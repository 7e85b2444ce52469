/*
 * Turns each callback from the service into a named EventLine and appends it to a shared queue,
 * from which a waiting client thread takes events in order of arrival. A callback builds its line
 * field by field, then goes through response(), which also keeps the SatResponseInfo, or
 * indication(), which leaves it empty; the two BD callbacks push directly. Every callback answers
 * ok, so an error reported by the service travels as data in the line and not as a binder failure.
 * Lines are built before the queue's mutex is taken, so it is held only to append or remove an
 * event.
 */
#include "recording_callbacks.h"

namespace ztchip_example {

using aidl::vendor::zelto::hardware::ztchipsrvsat::SatIndicationType;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatRadioState;

void EventQueue::push(Event event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notified after the lock is released, so that a woken thread does not at once block on the
  // mutex. One event wakes all waiters; those that find the queue empty again go back to waiting.
  ready_.notify_all();
}

std::optional<Event> EventQueue::popUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before the first wait and after each wake-up, so an event already
  // queued is returned even when the deadline has passed, and a spurious wake-up does not end the
  // wait. False means the deadline came with the queue still empty.
  if (!ready_.wait_until(lock, deadline, [&] { return !events_.empty(); })) return std::nullopt;
  // The wait returns with the lock held, so no other thread can take the same event between the
  // move and pop_front().
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

namespace {

// Puts the type on the line before the caller's own fields; callRing with type 0 reads "callRing
// type=0".
EventLine indicationLine(const char* name, SatIndicationType type) {
  EventLine line(name);
  line.add("type", static_cast<int32_t>(type));
  return line;
}

// A scoped enum does not convert to int32_t by itself; the line carries its number, not a name.
int32_t radioState(SatRadioState state) {
  return static_cast<int32_t>(state);
}

}  // namespace

// Keeps info beside the line so that a client can compare it with its request without parsing the
// line back.
ndk::ScopedAStatus RecordingCallback::response(EventLine line, const SatResponseInfo& info) {
  queue_->push({std::move(line), info});
  return ndk::ScopedAStatus::ok();
}

// The empty info tells whoever pops the event that it answers no request.
ndk::ScopedAStatus RecordingCallback::indication(EventLine line) {
  queue_->push({std::move(line), std::nullopt});
  return ndk::ScopedAStatus::ok();
}

// Each response line starts with the SatResponseInfo; what follows is the method's own data.
ndk::ScopedAStatus RecordingCallback::dialResponse(const SatResponseInfo& info) {
  // The add methods return an lvalue reference to the temporary EventLine, so without std::move
  // the by-value parameter would be copied. The temporary lives until the full expression ends,
  // which is long enough for the move.
  return response(std::move(EventLine("dialResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::getCurrentCallsResponse(const SatResponseInfo& info,
                                                              const std::vector<SatCall>& calls) {
  // An empty list is still written, as [], so the field is present even when info reports an
  // error.
  return response(
      std::move(
          EventLine("getCurrentCallsResponse").addResponseInfo(info).addRecords("calls", calls)),
      info);
}
ndk::ScopedAStatus RecordingCallback::acceptCallResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("acceptCallResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::hangupCallResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("hangupCallResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::getLastCallFailCauseResponse(
    const SatResponseInfo& info, const SatLastCallFailCauseInfo& cause) {
  // The cause is added whatever error info holds; a reader has to look at the error before relying
  // on it.
  return response(std::move(EventLine("getLastCallFailCauseResponse")
                                .addResponseInfo(info)
                                .addRecord("cause", cause)),
                  info);
}
ndk::ScopedAStatus RecordingCallback::sendSmsResponse(const SatResponseInfo& info,
                                                      const SatSendSmsResult& result) {
  return response(
      std::move(EventLine("sendSmsResponse").addResponseInfo(info).addRecord("result", result)),
      info);
}
ndk::ScopedAStatus RecordingCallback::setPowerResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("setPowerResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::requestRegistrationResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("requestRegistrationResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::setIndicationFilterResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("setIndicationFilterResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::getSignalStrengthResponse(const SatResponseInfo& info,
                                                                int32_t strength, int32_t quality) {
  // Strength 3 and quality 5 are written as "strength=3 quality=5", after the fields of info.
  return response(std::move(EventLine("getSignalStrengthResponse")
                                .addResponseInfo(info)
                                .add("strength", strength)
                                .add("quality", quality)),
                  info);
}
ndk::ScopedAStatus RecordingCallback::getRegistrationStateResponse(const SatResponseInfo& info,
                                                                   const SatRegStateResult& state) {
  return response(std::move(EventLine("getRegistrationStateResponse")
                                .addResponseInfo(info)
                                .addRecord("state", state)),
                  info);
}
ndk::ScopedAStatus RecordingCallback::getProtocolStackVersionResponse(const SatResponseInfo& info,
                                                                      const std::string& version) {
  // The version is free text from the service, so it takes the string overload of add(), whose
  // values are escaped on output.
  return response(std::move(EventLine("getProtocolStackVersionResponse")
                                .addResponseInfo(info)
                                .add("version", version)),
                  info);
}
ndk::ScopedAStatus RecordingCallback::callStateChanged(SatIndicationType type) {
  // indicationLine() returns by value, so its result needs no std::move here, unlike the reference
  // that a chained add() gives.
  return indication(indicationLine("callStateChanged", type));
}
ndk::ScopedAStatus RecordingCallback::callRing(SatIndicationType type) {
  return indication(indicationLine("callRing", type));
}
ndk::ScopedAStatus RecordingCallback::downloadVoiceIndication(SatIndicationType type, int32_t call,
                                                              const std::vector<uint8_t>& voice) {
  return indication(std::move(
      indicationLine("downloadVoiceIndication", type).add("call", call).addBytes("voice", voice)));
}
ndk::ScopedAStatus RecordingCallback::newSmsStatusReport(SatIndicationType type, int32_t messageRef,
                                                         int32_t status, int32_t error) {
  // This error is the callback's own argument, not the error of a SatResponseInfo; a reader must
  // go by the event name to tell the two apart.
  return indication(std::move(indicationLine("newSmsStatusReport", type)
                                  .add("messageRef", messageRef)
                                  .add("status", status)
                                  .add("error", error)));
}
ndk::ScopedAStatus RecordingCallback::newSms(SatIndicationType type,
                                             const std::vector<uint8_t>& pdu) {
  return indication(std::move(indicationLine("newSms", type).addBytes("pdu", pdu)));
}
ndk::ScopedAStatus RecordingCallback::gpsRequireIndication(SatIndicationType type) {
  return indication(indicationLine("gpsRequireIndication", type));
}
ndk::ScopedAStatus RecordingCallback::currentSignalStrength(SatIndicationType type,
                                                            int32_t strength, int32_t quality) {
  // Uses the same keys as getSignalStrengthResponse, so a client can read both alike; only the
  // leading fields differ.
  return indication(std::move(indicationLine("currentSignalStrength", type)
                                  .add("strength", strength)
                                  .add("quality", quality)));
}
ndk::ScopedAStatus RecordingCallback::registrationStateChanged(SatIndicationType type,
                                                               const SatRegStateResult& state) {
  return indication(
      std::move(indicationLine("registrationStateChanged", type).addRecord("state", state)));
}
// Takes a SatResponseInfo although it stands among the indications, so it is queued as a response
// and can be matched to a request.
ndk::ScopedAStatus RecordingCallback::configSignalInfoResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("configSignalInfoResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::startDtmfResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("startDtmfResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::stopDtmfResponse(const SatResponseInfo& info) {
  return response(std::move(EventLine("stopDtmfResponse").addResponseInfo(info)), info);
}
ndk::ScopedAStatus RecordingCallback::radioStateChanged(SatIndicationType type,
                                                        SatRadioState state) {
  // Shares the key radioState with getRadioStateResponse, both holding the enum's number.
  return indication(
      std::move(indicationLine("radioStateChanged", type).add("radioState", radioState(state))));
}
ndk::ScopedAStatus RecordingCallback::getRadioStateResponse(const SatResponseInfo& info,
                                                            SatRadioState state) {
  return response(std::move(EventLine("getRadioStateResponse")
                                .addResponseInfo(info)
                                .add("radioState", radioState(state))),
                  info);
}

ndk::ScopedAStatus RecordingBdCallback::bdSendData(int32_t first, int32_t second,
                                                   const std::vector<uint8_t>& data) {
  // BD data has neither a SatResponseInfo nor a type, so the line starts with the arguments. Its
  // first is the call's own argument, not the first= of a response.
  queue_->push({std::move(EventLine("bdSendData")
                              .add("first", first)
                              .add("second", second)
                              .addBytes("data", data)),
                std::nullopt});
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus RecordingBdCallback::bdEphSendData(int32_t first, int32_t second,
                                                      const std::vector<uint8_t>& data) {
  // Differs from bdSendData only in the event name, which is how a client tells the two apart in
  // the queue.
  queue_->push({std::move(EventLine("bdEphSendData")
                              .add("first", first)
                              .add("second", second)
                              .addBytes("data", data)),
                std::nullopt});
  return ndk::ScopedAStatus::ok();
}

}  // namespace ztchip_example
