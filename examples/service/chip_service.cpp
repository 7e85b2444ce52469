/*
 * Simulates a satellite modem behind a binder interface, with its radio, registration, calls,
 * signal and clients held in memory under mutex_. A typical request checks and changes that state
 * under the lock, builds its answer and copies the registered callbacks, then unlocks and sends
 * the response, followed by any indications. Such a request returns ok even when refused, because
 * the error travels in the response; the two-way calls return their result or error directly. One
 * thread reports the signal at an interval, and death notices remove the callbacks of processes
 * that ended. shutdown stops the thread and unlinks the callbacks.
 */
#include "chip_service.h"

#include <binder_host/transport.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ztchip_example {

using aidl::vendor::zelto::hardware::ztchipsrvsat::SatCellIdentity;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatIndicationType;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatLastCallFailCauseInfo;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatRadioState;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatRegStateResult;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatSendSmsResult;

namespace {

constexpr SatIndicationType kUnsolicited{kIndicationUnsolicited};
constexpr char kStackVersion[] = "ZT-SAT protocol stack 2.4.1 (simulated)";
constexpr int32_t kMaxSignalStrength = 31;  // CSQ-like scale, 0 to 31
// Longest reporting interval configSignalInfo accepts, one hour; 0 is accepted too and turns the
// periodic reports off.
constexpr int32_t kMaxSignalIntervalSeconds = 3600;

// Refuses an empty string, which lets callers read the first character once this has passed. The
// signs may stand anywhere, so "12+3" passes.
bool isDialString(const std::string& number) {
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
    // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can be.
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '*' || c == '#';
  });
}

// Accepts the sixteen DTMF keys. Letters count in upper case only, so "1A" passes and "1a" does
// not.
bool isDtmfString(const std::string& digits) {
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' ||
           (c >= 'A' && c <= 'D');
  });
}

// Works on its own copy, so sendAtMsg can still quote the command as the client wrote it.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The registered cell of the simulation: one satellite beam.
SatRegStateResult registrationResult(int32_t state) {
  SatRegStateResult result;
  result.firstInt = state;
  // In any other state the cell identity keeps its default, as there is no cell to name.
  if (state == kRegRegistered) {
    result.cellIdentity = SatCellIdentity{901, 3, 17, 1, 1250, 0};
  }
  return result;
}

// For two-way calls, whose caller gets the error as the result of the call itself and not through
// a response callback.
ndk::ScopedAStatus serviceError(int32_t error, const std::string& message) {
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(error, message.c_str());
}

}  // namespace

// The reporter thread starts inside the initialiser list and takes mutex_ at once. Members are
// initialised in the order of their declaration, so signalReporter_ has to be declared after
// everything that thread uses.
ChipService::ChipService(Log log)
    : log_(std::move(log)),
      deathRecipient_(AIBinder_DeathRecipient_new(&ChipService::onClientDied)),
      signalReporter_(&ChipService::reportSignalPeriodically, this) {}

ChipService::~ChipService() {
  shutdown();
  // Comes after shutdown, which still needs the recipient to unlink the callbacks.
  AIBinder_DeathRecipient_delete(deathRecipient_);
}

// Can run more than once: a later call, such as the destructor's, finds no clients and a thread
// that is already joined.
void ChipService::shutdown() {
  std::vector<Client> clients;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that the reporter cannot check the flag, miss the notification and
    // then go to sleep.
    stopping_ = true;
    // Takes the list out whole, so unlinking can happen without the lock while the local copy
    // keeps the binders alive.
    clients.swap(clients_);
  }
  signalSettingsChanged_.notify_all();
  // Must not hold mutex_: the reporter needs it to leave its wait or to finish a delivery, and the
  // join would never return.
  if (signalReporter_.joinable()) signalReporter_.join();
  for (const Client& client : clients) {
    unlink(client.chip);
    unlink(client.bd);
  }
}

// Reads the identity of the binder call running on this thread, so it names a client only inside a
// request. The result is "pid 812", or "pid 812 (ADDRESS, SUBJECT)" when the transport knows the
// peer.
std::string ChipService::callerName() {
  std::string name = "pid " + std::to_string(AIBinder_getCallingPid());
  const char* address = ABinderHost_getCallingPeerAddress();
  // No peer address means that the pid is all there is to tell.
  if (address == nullptr) return name;
  const char* subject = ABinderHost_getCallingPeerSubject();
  name += std::string(" (") + address;
  if (subject != nullptr && *subject != '\0') name += std::string(", ") + subject;
  return name + ")";
}

// An empty Log turns logging off. The callers in this class release mutex_ first, so a slow log
// does not hold up other requests.
void ChipService::log(const std::string& line) const {
  if (log_) log_(callerName() + ": " + line);
}

// ---- Helpers that run under mutex_ ----

ChipService::Recipients ChipService::recipientsLocked() const {
  // A snapshot lets delivery run without mutex_, so a callback that calls back into the service
  // does not deadlock. The copied pointers keep a callback usable even if its client is dropped
  // meanwhile. It holds the callbacks of all clients, not just the caller's.
  Recipients recipients;
  recipients.filter = indicationFilter_;
  for (const Client& client : clients_) {
    // The missed counter goes along by pointer; it is the same counter that dump reads.
    if (client.chip.callback) recipients.callbacks.push_back({client.chip.callback, client.missed});
    if (client.bd.callback) recipients.bdCallbacks.push_back({client.bd.callback, client.missed});
  }
  return recipients;
}

// Each answer uses up one serial, and dump derives its number of answered requests from that, so
// call this once per request. The caller's first value is echoed so that a client can match the
// answer to its request.
ChipService::SatResponseInfo ChipService::answerLocked(int32_t first, int32_t error) {
  SatResponseInfo info;
  info.firstInt = nextSerial_++;
  info.secondInt = first;
  info.thirdInt = error;
  return info;
}

// Calls and SMS need the radio on and the chip registered.
int32_t ChipService::readyForTrafficLocked() const {
  // Checked before registration because switching the radio off also ends the registration; the
  // client hears the root cause.
  if (radioState_ != kRadioOn) return kErrorRadioOff;
  if (registrationState_ != kRegRegistered) return kErrorNotRegistered;
  return kErrorNone;
}

// Gives nullptr for an unknown index. The pointer leads into calls_, so use it only under mutex_
// and before a call is added or erased.
ChipService::SatCall* ChipService::findCallLocked(int32_t index) {
  auto it = std::find_if(calls_.begin(), calls_.end(),
                         [&](const SatCall& call) { return call.firstInt == index; });
  return it == calls_.end() ? nullptr : &*it;
}

// Finds the entry of a process or adds an empty one; clients are keyed by pid, so a process has
// one entry for both kinds of callback. The reference dies with the next change to clients_. The
// name is used only for a new entry.
ChipService::Client& ChipService::clientLocked(pid_t pid, const std::string& name) {
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [&](const Client& client) { return client.pid == pid; });
  if (it != clients_.end()) return *it;
  clients_.push_back(Client{pid, name, {}, {}});
  return clients_.back();
}

// Drops entries without either callback, including one that clientLocked added just to remove a
// callback. References into clients_ are invalid afterwards.
void ChipService::forgetIdleClientsLocked() {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const Client& client) {
                                  return !client.chip.callback && !client.bd.callback;
                                }),
                 clients_.end());
}

// ---- Callback registration and death notices ----

template <class Callback>
ChipService::Registration<Callback> ChipService::prepareRegistration(
    const std::shared_ptr<Callback>& callback) {
  // Stays empty for a null callback, which is how a removal is expressed. Otherwise the death link
  // is made before the caller stores the registration, so a death after storing brings a notice.
  Registration<Callback> registration;
  if (callback == nullptr) return registration;
  registration.binder = callback->asBinder();
  // A callback of this very process is local and cannot die apart from us: linking it fails, and
  // that is fine.
  (void)AIBinder_linkToDeath(registration.binder.get(), deathRecipient_, this);
  registration.callback = callback;
  return registration;
}

// Undoes the link of prepareRegistration and must pass the same recipient and cookie, because
// together they identify it. An empty registration is skipped, and a failure is ignored since a
// dead or local binder has no link to remove.
template <class Callback>
void ChipService::unlink(const Registration<Callback>& registration) {
  if (registration.binder.get() != nullptr) {
    (void)AIBinder_unlinkToDeath(registration.binder.get(), deathRecipient_, this);
  }
}

// Registers, replaces or, given null, removes the calling process's callback. The link is made
// before taking the lock and the old one is removed after releasing it.
ndk::ScopedAStatus ChipService::setCallback(
    const std::shared_ptr<IZtChipSrvSatCallback>& callback) {
  Registration<IZtChipSrvSatCallback> registration = prepareRegistration(callback);
  const std::string name = callerName();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A client that died between linking and now was swept before it was stored.
    if (registration.binder.get() == nullptr || AIBinder_isAlive(registration.binder.get())) {
      // After the swap the local variable holds what the client had before, possibly nothing. If
      // the new binder is already dead the swap is skipped, the variable still holds the new
      // registration, and the unlink below undoes that one.
      std::swap(clientLocked(AIBinder_getCallingPid(), name).chip, registration);
      forgetIdleClientsLocked();
    }
  }
  unlink(registration);  // the replaced one, released as this function returns
  log(callback ? "setCallback: registered" : "setCallback: removed");
  return ndk::ScopedAStatus::ok();
}

// The same steps as setCallback for the other slot of the client's entry. Removing one kind keeps
// the entry as long as the other is registered.
ndk::ScopedAStatus ChipService::bdSetCallback(
    const std::shared_ptr<IBdChipSrvSatCallback>& callback) {
  Registration<IBdChipSrvSatCallback> registration = prepareRegistration(callback);
  const std::string name = callerName();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null callback must pass this test as well, or it could not remove the old one.
    if (registration.binder.get() == nullptr || AIBinder_isAlive(registration.binder.get())) {
      std::swap(clientLocked(AIBinder_getCallingPid(), name).bd, registration);
      forgetIdleClientsLocked();
    }
  }
  unlink(registration);
  log(callback ? "bdSetCallback: registered" : "bdSetCallback: removed");
  return ndk::ScopedAStatus::ok();
}

// The runtime calls this once per linked binder whose process went away, on one of its own
// threads. The cookie does not say which binder died, so sweep every registration.
void ChipService::onClientDied(void* cookie) {
  // The cookie is the service pointer given when linking, so the service must outlive its links;
  // shutdown removes them.
  static_cast<ChipService*>(cookie)->dropDeadClients();
}

void ChipService::dropDeadClients() {
  std::vector<Client> dead;  // released after unlocking: releasing a proxy talks to the runtime
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Client& client : clients_) {
      // Takes over only the dead half of a client. The name is copied because the entry may be
      // erased before it is logged.
      Client gone{client.pid, client.name, {}, {}};
      if (client.chip.binder.get() != nullptr && !AIBinder_isAlive(client.chip.binder.get())) {
        std::swap(gone.chip, client.chip);
      }
      if (client.bd.binder.get() != nullptr && !AIBinder_isAlive(client.bd.binder.get())) {
        std::swap(gone.bd, client.bd);
      }
      // A client with nothing dead is left out, so a repeated notice for a process already swept
      // logs nothing.
      if (gone.chip.callback || gone.bd.callback) dead.push_back(std::move(gone));
    }
    forgetIdleClientsLocked();
  }
  for (const Client& client : dead) {
    // Uses log_ and the stored name: no client is calling on this thread, so callerName would name
    // the wrong process.
    if (log_) log_(client.name + ": gone (death notice); its callbacks are dropped");
  }
}

// ---- Calls ----

ndk::ScopedAStatus ChipService::dial(int32_t first, const std::string& number) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Readiness comes before the number, so a bad number with the radio off is reported as radio
    // off.
    int32_t error = readyForTrafficLocked();
    if (error == kErrorNone && !isDialString(number)) error = kErrorInvalidArgument;
    if (error == kErrorNone) {
      SatCall call;
      // Indexes only count up, so a late hangupCall for an ended call cannot hit a newer one.
      call.firstInt = nextCallIndex_++;
      call.thirdInt = kCallActive;  // the far end of the simulation answers at once
      // Reading number[0] is allowed because isDialString refused an empty number. "+123" gives
      // 145 and "123" gives 129.
      call.fourthInt = number[0] == '+' ? 145 : 129;  // international or unknown number type
      call.fifthBool = true;                          // voice
      call.sixthString = number;
      calls_.push_back(call);
    } else if (error == kErrorRadioOff) {
      // Of the refusals, only this one records a cause; the others leave the earlier cause in
      // place.
      lastFailCause_ = kCauseRadioOff;
    }
    // Answer and recipients are taken in the same locked section as the change, so they belong to
    // the same state.
    info = answerLocked(first, error);
    to = recipientsLocked();
  }
  log("dial " + number + ": " + responseErrorName(info.thirdInt));
  // The response goes out before the indication, so the request is answered before its effect is
  // announced.
  to.respond([&](IZtChipSrvSatCallback& callback) { return callback.dialResponse(info); });
  // The indication carries no call data; a client learns the details through getCurrentCalls.
  if (info.thirdInt == kErrorNone) {
    to.indicate(kFilterCall,
                [](IZtChipSrvSatCallback& cb) { return cb.callStateChanged(kUnsolicited); });
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getCurrentCalls(int32_t first) {
  SatResponseInfo info;
  std::vector<SatCall> calls;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info = answerLocked(first, kErrorNone);
    // Copied so that the list can be sent without the lock while other requests change calls_.
    calls = calls_;
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.getCurrentCallsResponse(info, calls); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::acceptCall(int32_t first) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // New calls are appended, so this finds the one that has been ringing longest.
    auto ringing = std::find_if(calls_.begin(), calls_.end(),
                                [](const SatCall& call) { return call.thirdInt == kCallIncoming; });
    if (ringing != calls_.end()) ringing->thirdInt = kCallActive;
    // Tests the iterator and not the state, which the line above has just changed to active.
    info = answerLocked(first, ringing != calls_.end() ? kErrorNone : kErrorNoSuchCall);
    to = recipientsLocked();
  }
  log(std::string("acceptCall: ") + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.acceptCallResponse(info); });
  if (info.thirdInt == kErrorNone) {
    to.indicate(kFilterCall,
                [](IZtChipSrvSatCallback& cb) { return cb.callStateChanged(kUnsolicited); });
  }
  return ndk::ScopedAStatus::ok();
}

// Ends a call in whichever state it is, so hanging up a ringing call declines it. The index takes
// the place of the first value in the answer.
ndk::ScopedAStatus ChipService::hangupCall(int32_t callIndex) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t error = kErrorNoSuchCall;
    if (findCallLocked(callIndex) != nullptr) {
      calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                                  [&](const SatCall& call) { return call.firstInt == callIndex; }),
                   calls_.end());
      lastFailCause_ = kCauseNormalClearing;
      // Tones need a call to play in; while another call remains, the flag is left alone.
      if (calls_.empty()) dtmfPlaying_ = false;
      error = kErrorNone;
    }
    info = answerLocked(callIndex, error);
    to = recipientsLocked();
  }
  log("hangupCall " + std::to_string(callIndex) + ": " + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.hangupCallResponse(info); });
  if (info.thirdInt == kErrorNone) {
    to.indicate(kFilterCall,
                [](IZtChipSrvSatCallback& cb) { return cb.callStateChanged(kUnsolicited); });
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getLastCallFailCause(int32_t first) {
  SatResponseInfo info;
  SatLastCallFailCauseInfo cause;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info = answerLocked(first, kErrorNone);
    // Reading does not clear the cause; it stays until a hang-up, a power-off that cuts calls or a
    // dial with the radio off sets it again.
    cause.firstInt = lastFailCause_;
    to = recipientsLocked();
  }
  to.respond(
      [&](IZtChipSrvSatCallback& cb) { return cb.getLastCallFailCauseResponse(info, cause); });
  return ndk::ScopedAStatus::ok();
}

// No response method: the simulation loops the voice of an active call back to the clients.
ndk::ScopedAStatus ChipService::sendUplinkVoice(int32_t callIndex,
                                                const std::vector<uint8_t>& voice) {
  bool active = false;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const SatCall* call = findCallLocked(callIndex);
    // Voice for an unknown or still ringing call is dropped and not counted, and the sender still
    // gets ok.
    active = call != nullptr && call->thirdInt == kCallActive;
    if (active) uplinkVoiceBytes_ += voice.size();
    to = recipientsLocked();
  }
  if (active) {
    to.indicate(kFilterCall, [&](IZtChipSrvSatCallback& cb) {
      return cb.downloadVoiceIndication(kUnsolicited, callIndex, voice);
    });
  }
  return ndk::ScopedAStatus::ok();
}

// ---- SMS and GPS ----

ndk::ScopedAStatus ChipService::sendSms(int32_t first, const std::string& pdu) {
  SatResponseInfo info;
  SatSendSmsResult result;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t error = readyForTrafficLocked();
    if (error == kErrorNone && pdu.empty()) error = kErrorInvalidArgument;
    // Only an accepted message uses up a reference; after a refusal the result keeps its default.
    if (error == kErrorNone) result.firstInt = nextMessageRef_++;
    info = answerLocked(first, error);
    to = recipientsLocked();
  }
  log(std::string("sendSms: ") + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.sendSmsResponse(info, result); });
  // Follows the response because the report names the message by the reference given there.
  if (info.thirdInt == kErrorNone) {
    // The simulated network delivers at once: status 0 (delivered), error 0.
    to.indicate(kFilterSms, [&](IZtChipSrvSatCallback& cb) {
      return cb.newSmsStatusReport(kUnsolicited, result.firstInt, 0, 0);
    });
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::setGpsInfo(double latitude, double longitude) {
  // The limits themselves are valid, so 90 and -180 pass. NaN and infinity are refused, and a
  // refused position leaves the stored one as it was.
  const bool valid = std::isfinite(latitude) && std::isfinite(longitude) &&
                     std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
  if (valid) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set from here on, so requestRegistration stops asking for a position.
    haveGps_ = true;
    latitude_ = latitude;
    longitude_ = longitude;
  }
  log(valid ? "setGpsInfo: position stored" : "setGpsInfo: position out of range, ignored");
  return ndk::ScopedAStatus::ok();
}

// ---- Radio, registration and signal ----

ndk::ScopedAStatus ChipService::setPower(int32_t first, int32_t on, int32_t /*reason*/) {
  SatResponseInfo info;
  Recipients to;
  bool radioChanged = false;
  bool registrationLost = false;
  int32_t radio = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t error = kErrorNone;
    // Refuses values other than 0 and 1 without touching any state; both change flags stay false,
    // so only the response is sent.
    if (on != 0 && on != 1) {
      error = kErrorInvalidArgument;
    } else {
      radio = on == 1 ? kRadioOn : kRadioOff;
      // Compared before the new value is stored. Switching on a radio that is already on is
      // answered with success but brings no indication.
      radioChanged = radio != radioState_;
      radioState_ = radio;
      if (radio == kRadioOff) {
        // Read before the next line clears it. Switching the radio on again does not restore the
        // registration; a client has to request it.
        registrationLost = registrationState_ != kRegNotRegistered;
        registrationState_ = kRegNotRegistered;
        // The cause changes only when the power-off really cut a call.
        if (!calls_.empty()) lastFailCause_ = kCauseRadioOff;
        calls_.clear();
        dtmfPlaying_ = false;
      }
    }
    info = answerLocked(first, error);
    to = recipientsLocked();
  }
  log("setPower " + std::to_string(on) + ": " + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.setPowerResponse(info); });
  // With a registered chip, setPower 0 thus sends the response, then the radio change, then the
  // lost registration.
  if (radioChanged) {
    to.indicate(kFilterNetwork, [&](IZtChipSrvSatCallback& cb) {
      return cb.radioStateChanged(kUnsolicited, SatRadioState{radio});
    });
  }
  if (registrationLost) {
    to.indicate(kFilterNetwork, [](IZtChipSrvSatCallback& cb) {
      return cb.registrationStateChanged(kUnsolicited, registrationResult(kRegNotRegistered));
    });
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::requestRegistration(int32_t first) {
  SatResponseInfo info;
  Recipients to;
  bool needGps = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t error = radioState_ == kRadioOn ? kErrorNone : kErrorRadioOff;
    if (error == kErrorNone) {
      // The simulated network accepts at once. Asking again while registered succeeds and sends
      // the indication again.
      registrationState_ = kRegRegistered;
      // Decided under the lock and acted on later. A missing position does not hold back the
      // registration.
      needGps = !haveGps_;
    }
    info = answerLocked(first, error);
    to = recipientsLocked();
  }
  log(std::string("requestRegistration: ") + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.requestRegistrationResponse(info); });
  if (info.thirdInt == kErrorNone) {
    // A satellite network wants the terminal's position; ask for it when nobody gave one yet.
    if (needGps) {
      to.indicate(kFilterNetwork,
                  [](IZtChipSrvSatCallback& cb) { return cb.gpsRequireIndication(kUnsolicited); });
    }
    to.indicate(kFilterNetwork, [](IZtChipSrvSatCallback& cb) {
      return cb.registrationStateChanged(kUnsolicited, registrationResult(kRegRegistered));
    });
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::setIndicationFilter(int32_t first, int32_t filter) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One unknown bit refuses the whole filter and keeps the old one; 0 has no unknown bits and
    // passes.
    const bool valid = (filter & ~kFilterAll) == 0;
    // There is a single filter for the service, so a change by one client applies to the
    // indications for all. The snapshot below already carries the new value.
    if (valid) indicationFilter_ = filter;
    info = answerLocked(first, valid ? kErrorNone : kErrorInvalidArgument);
    to = recipientsLocked();
  }
  log("setIndicationFilter " + std::to_string(filter) + ": " + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.setIndicationFilterResponse(info); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getSignalStrength(int32_t first) {
  SatResponseInfo info;
  int32_t strength = 0;
  int32_t quality = 0;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool on = radioState_ == kRadioOn;
    // With the radio off both values go out as 0 beside the error; the stored signal is kept for
    // when the radio is on again.
    if (on) {
      strength = signalStrength_;
      quality = signalQuality_;
    }
    info = answerLocked(first, on ? kErrorNone : kErrorRadioOff);
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) {
    return cb.getSignalStrengthResponse(info, strength, quality);
  });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getRegistrationState(int32_t first) {
  SatResponseInfo info;
  SatRegStateResult state;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info = answerLocked(first, kErrorNone);
    // Built by the same helper as the indications, so the cell appears only while registered.
    state = registrationResult(registrationState_);
    to = recipientsLocked();
  }
  to.respond(
      [&](IZtChipSrvSatCallback& cb) { return cb.getRegistrationStateResponse(info, state); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getProtocolStackVersion(int32_t first) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info = answerLocked(first, kErrorNone);
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) {
    return cb.getProtocolStackVersionResponse(info, kStackVersion);
  });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::configSignalInfo(int32_t first, int32_t intervalSeconds,
                                                 const std::vector<int32_t>& thresholds) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An interval of 0 to 3600 s and levels of 0 to 31 are valid. An empty list of thresholds
    // passes, as all_of is true for it, and one bad level refuses the whole request.
    const bool valid = intervalSeconds >= 0 && intervalSeconds <= kMaxSignalIntervalSeconds &&
                       std::all_of(thresholds.begin(), thresholds.end(), [](int32_t level) {
                         return level >= 0 && level <= kMaxSignalStrength;
                       });
    if (valid) {
      signalIntervalSeconds_ = intervalSeconds;
      signalThresholds_ = thresholds;
      // Tells the reporter that the settings are new, even if the values are equal, so its current
      // interval starts over.
      ++signalGeneration_;
    }
    info = answerLocked(first, valid ? kErrorNone : kErrorInvalidArgument);
    to = recipientsLocked();
  }
  // Sent after a refusal too, which is harmless: the generation is unchanged, so the reporter goes
  // on waiting for the rest of its interval.
  signalSettingsChanged_.notify_all();
  log("configSignalInfo every " + std::to_string(intervalSeconds) +
      " s: " + responseErrorName(info.thirdInt));
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.configSignalInfoResponse(info); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getRadioState(int32_t first) {
  SatResponseInfo info;
  int32_t radio = 0;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info = answerLocked(first, kErrorNone);
    radio = radioState_;
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) {
    return cb.getRadioStateResponse(info, SatRadioState{radio});
  });
  return ndk::ScopedAStatus::ok();
}

// The reporter thread of configSignalInfo: while an interval is set and the radio is on, the
// simulated signal drifts and every client hears it.
void ChipService::reportSignalPeriodically() {
  // Not a handler, so a client's full window would make it wait: bound that wait.
  (void)ABinderHost_setThreadCallTimeout(kOwnThreadDeliveryWaitMs);
  // Held throughout the loop except while waiting and while delivering.
  std::unique_lock<std::mutex> lock(mutex_);
  // A fixed start value makes the sequence of steps the same in every run.
  uint32_t drift = 1;
  while (!stopping_) {
    // Remembered before the wait, so that only settings made from here on interrupt it.
    const uint64_t generation = signalGeneration_;
    const auto changed = [&] { return stopping_ || signalGeneration_ != generation; };
    // Reports are off: sleep without a time limit until the settings change or the service stops.
    if (signalIntervalSeconds_ == 0) {
      signalSettingsChanged_.wait(lock, changed);
      continue;
    }
    // True means that the settings changed or the service stops, so start over without a report;
    // false means that the full interval passed. Going from 60 s to 5 s after 10 s of waiting
    // makes the next report due at 15 s.
    if (signalSettingsChanged_.wait_for(lock, std::chrono::seconds(signalIntervalSeconds_),
                                        changed)) {
      continue;
    }
    // The signal stands still while the radio is off; look again after another interval.
    if (radioState_ != kRadioOn) continue;
    // A linear congruential generator; unsigned arithmetic wraps by definition. Its low bits
    // repeat quickly, which is why the next step uses the upper ones.
    drift = drift * 1103515245u + 12345u;
    // The remainder of 0 to 4 less 2 is a step of -2 to 2. The first drift is 1103527590; shifted
    // it is 16838, the remainder is 3 and the step is +1, so 20 becomes 21. A level of 3 set by
    // testChipSat would end at 8, the lower limit.
    signalStrength_ = std::clamp(signalStrength_ + static_cast<int32_t>((drift >> 16) % 5) - 2, 8,
                                 kMaxSignalStrength);
    const int32_t strength = signalStrength_;
    const int32_t quality = signalQuality_;
    const Recipients to = recipientsLocked();
    // Released for the delivery so that requests and shutdown can go on meanwhile; the loop
    // condition then sees a stop that came in between.
    lock.unlock();
    to.indicate(kFilterSignal, [&](IZtChipSrvSatCallback& cb) {
      return cb.currentSignalStrength(kUnsolicited, strength, quality);
    });
    lock.lock();
  }
}

// ---- DTMF ----

ndk::ScopedAStatus ChipService::startDtmf(int32_t first, const std::string& digits) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A ringing call is not enough; one has to be active.
    const bool inCall = std::any_of(calls_.begin(), calls_.end(), [](const SatCall& call) {
      return call.thirdInt == kCallActive;
    });
    int32_t error = inCall ? kErrorNone : kErrorNoSuchCall;
    // Checked second, so without an active call even bad digits are answered with
    // kErrorNoSuchCall.
    if (error == kErrorNone && !isDtmfString(digits)) error = kErrorInvalidArgument;
    if (error == kErrorNone) dtmfPlaying_ = true;
    info = answerLocked(first, error);
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.startDtmfResponse(info); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::stopDtmf(int32_t first) {
  SatResponseInfo info;
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer has to read the flag before the next line clears it. A second stop in a row
    // therefore gets kErrorNoSuchCall.
    info = answerLocked(first, dtmfPlaying_ ? kErrorNone : kErrorNoSuchCall);
    dtmfPlaying_ = false;
    to = recipientsLocked();
  }
  to.respond([&](IZtChipSrvSatCallback& cb) { return cb.stopDtmfResponse(info); });
  return ndk::ScopedAStatus::ok();
}

// ---- Two-way calls ----

ndk::ScopedAStatus ChipService::testTtCp(const std::string& input, std::string* result) {
  *result = "CP self-test passed, echo \"" + input + "\"";
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::testTtPdet(const std::string& /*input*/, std::string* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  *result = radioState_ == kRadioOn ? "PDET output power 23 dBm" : "PDET no output, radio off";
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::testTtPa(const std::string& /*input*/, std::string* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  *result = radioState_ == kRadioOn ? "PA enabled, bias nominal" : "PA disabled, radio off";
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::testTtRssi(const std::string& /*input*/, std::string* result) {
  // Covers both the radio state and the strength, so the text fits one moment. A strength of 20
  // gives -73 dBm and the maximum of 31 gives -51 dBm.
  std::lock_guard<std::mutex> lock(mutex_);
  // CSQ to dBm as modems report it: -113 dBm at 0, 2 dB a step.
  *result = radioState_ == kRadioOn ? "RSSI " + std::to_string(-113 + 2 * signalStrength_) + " dBm"
                                    : "RSSI unknown, radio off";
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::sendAtMsg(const std::string& command, std::string* result) {
  // Reported as an exception, unlike an unknown command, which gets a service-specific error.
  if (command.empty()) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "empty AT command");
  }
  // Makes the comparison ignore case, so "at+csq" works. The whole text has to match; spaces are
  // not trimmed.
  const std::string at = upper(command);
  // Held up to the return, as several answers read the state. With the radio off, AT+CSQ reports
  // 99, the customary value for an unknown strength.
  std::lock_guard<std::mutex> lock(mutex_);
  if (at == "AT") {
    *result = "OK";
  } else if (at == "ATI") {
    *result = "ZT-SAT simulated chip, firmware 2.4.1";
  } else if (at == "AT+CSQ") {
    *result = "+CSQ: " + std::to_string(radioState_ == kRadioOn ? signalStrength_ : 99) + "," +
              std::to_string(signalQuality_);
  } else if (at == "AT+CFUN?") {
    *result = "+CFUN: " + std::to_string(radioState_ == kRadioOn ? 1 : 0);
  } else {
    return serviceError(kErrorNotSupported, "unknown AT command " + command);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::getSatType(int32_t* result) {
  *result = kSatTypeTiantong;
  return ndk::ScopedAStatus::ok();
}

// Hooks of the simulation, so that a client can make the "network" act:
//   ring <number>   an incoming call (callRing and callStateChanged)
//   sms <text>      an incoming SMS (newSms)
//   signal <0-31>   a new signal strength (currentSignalStrength)
ndk::ScopedAStatus ChipService::testChipSat(const std::string& command, const std::string& argument,
                                            const std::string& /*unused*/, std::string* result) {
  Recipients to;
  if (command == "ring") {
    if (!isDialString(argument)) return serviceError(kErrorInvalidArgument, "ring needs a number");
    // Declared outside the locked block because the result text needs it after unlocking.
    int32_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Same conditions as for dial, but the error goes straight back to the caller; no response
      // is sent and no serial is used.
      if (int32_t error = readyForTrafficLocked(); error != kErrorNone) {
        return serviceError(error, std::string("cannot ring: ") + responseErrorName(error));
      }
      SatCall call;
      call.firstInt = index = nextCallIndex_++;
      call.secondBool = true;  // mobile terminated
      // The call rings until acceptCall, hangupCall or a power-off changes that.
      call.thirdInt = kCallIncoming;
      call.fourthInt = argument[0] == '+' ? 145 : 129;
      call.fifthBool = true;
      call.sixthString = argument;
      calls_.push_back(call);
      to = recipientsLocked();
    }
    // The ring goes out before the state change, and both only after the call is in the list, so a
    // client that reacts with acceptCall finds it.
    to.indicate(kFilterCall, [](IZtChipSrvSatCallback& cb) { return cb.callRing(kUnsolicited); });
    to.indicate(kFilterCall,
                [](IZtChipSrvSatCallback& cb) { return cb.callStateChanged(kUnsolicited); });
    *result = "incoming call " + std::to_string(index) + " from " + argument;
  } else if (command == "sms") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to = recipientsLocked();
    }
    // The bytes of the argument are passed on as they are, without any SMS encoding.
    const std::vector<uint8_t> pdu(argument.begin(), argument.end());
    to.indicate(kFilterSms,
                [&](IZtChipSrvSatCallback& cb) { return cb.newSms(kUnsolicited, pdu); });
    *result = "incoming SMS of " + std::to_string(pdu.size()) + " bytes";
  } else if (command == "signal") {
    // from_chars leaves the value alone when it fails, so the -1 catches an empty argument and a
    // number too large for the type. "12x" fails because the end is not reached, and "40" because
    // of the range.
    int32_t level = -1;
    const char* end = argument.data() + argument.size();
    if (std::from_chars(argument.data(), end, level).ptr != end || level < 0 ||
        level > kMaxSignalStrength) {
      return serviceError(kErrorInvalidArgument, "signal needs a level from 0 to 31");
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Later periodic reports drift on from this level.
      signalStrength_ = level;
      to = recipientsLocked();
    }
    to.indicate(kFilterSignal, [&](IZtChipSrvSatCallback& cb) {
      return cb.currentSignalStrength(kUnsolicited, level, 0);
    });
    *result = "signal strength now " + std::to_string(level);
  } else {
    return serviceError(kErrorNotSupported,
                        "unknown test command \"" + command + "\"; try ring, sms or signal");
  }
  log("testChipSat " + command + ": " + *result);
  return ndk::ScopedAStatus::ok();
}

// ---- BD data: echoed to every registered BD callback ----

ndk::ScopedAStatus ChipService::bdSendData(int32_t first, int32_t second,
                                           const std::vector<uint8_t>& data) {
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes the sender's own BD callback if it has one. These requests use no serial and change
    // no state, and the radio need not be on.
    to = recipientsLocked();
  }
  log("bdSendData of " + std::to_string(data.size()) + " bytes");
  to.sendBd([&](IBdChipSrvSatCallback& cb) { return cb.bdSendData(first, second, data); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ChipService::bdEphSendData(int32_t first, int32_t second,
                                              const std::vector<uint8_t>& data) {
  Recipients to;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    to = recipientsLocked();
  }
  log("bdEphSendData of " + std::to_string(data.size()) + " bytes");
  // Differs from bdSendData only in the callback method that receives the data.
  to.sendBd([&](IBdChipSrvSatCallback& cb) { return cb.bdEphSendData(first, second, data); });
  return ndk::ScopedAStatus::ok();
}

// ---- dump ----

void ChipService::setHostReport(std::function<std::string()> report) {
  // Neither this nor dump takes a lock for the function, so set it before the service takes calls.
  hostReport_ = std::move(report);
}

// Builds the whole text under the lock but writes it afterwards, so a slow reader of the
// descriptor does not stall other requests.
binder_status_t ChipService::dump(int fd, const char** /*args*/, uint32_t /*numArgs*/) {
  std::string text = "ztchipsrvsat example service\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text += std::string("radio: ") + (radioState_ == kRadioOn ? "on" : "off") + "\n";
    text += std::string("registration: ") +
            (registrationState_ == kRegRegistered ? "registered" : "not registered") + "\n";
    text += "signal: strength " + std::to_string(signalStrength_) + ", reports every " +
            std::to_string(signalIntervalSeconds_) + " s\n";
    // Large enough for any 32-bit value: "0x", eight digits and the terminating zero take 11
    // bytes.
    char filter[16];
    std::snprintf(filter, sizeof(filter), "0x%x", static_cast<unsigned>(indicationFilter_));
    text += std::string("indication filter: ") + filter + "\n";
    text += haveGps_ ? "gps: " + std::to_string(latitude_) + " " + std::to_string(longitude_) + "\n"
                     : std::string("gps: none\n");
    text += "calls: " + std::to_string(calls_.size()) + "\n";
    for (const SatCall& call : calls_) {
      text += "  call " + std::to_string(call.firstInt) + " " + callStateName(call.thirdInt) +
              (call.secondBool ? " incoming " : " outgoing ") + call.sixthString + "\n";
    }
    text += "uplink voice: " + std::to_string(uplinkVoiceBytes_) + " bytes\n";
    text += "clients: " + std::to_string(clients_.size()) + "\n";
    for (const Client& client : clients_) {
      // Relaxed is enough because no other data depends on this count.
      const uint64_t missed = client.missed->load(std::memory_order_relaxed);
      text += "  " + client.name + (client.chip.callback ? " callback" : "") +
              (client.bd.callback ? " bd-callback" : "") +
              (missed != 0 ? ", missed " + std::to_string(missed) + " callbacks" : "") + "\n";
    }
    // nextSerial_ is the next one to be given out, so a value of 5 means 4 answers.
    text += "requests answered: " + std::to_string(nextSerial_ - 1) + "\n";
  }
  // Called without mutex_, so the report may take its time or use the service.
  if (hostReport_) text += hostReport_();
  // write may accept only part of the text, so go on from where it stopped.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // Interrupted by a signal before anything was written: try the same piece again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, as the loop would otherwise never advance. What was written
    // before stays written.
    if (n <= 0) return STATUS_UNKNOWN_ERROR;
    done += static_cast<size_t>(n);
  }
  return STATUS_OK;
}

}  // namespace ztchip_example
