// Recording implementations of the three interfaces and one table of calls per interface, used to
// check that every method arrives through a proxy with exactly the values it was given.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ztchip_test {
using namespace ::aidl::vendor::zelto::hardware::ztchipsrvsat;

// The literal is split before the "1" because a hex escape takes in as many hex digits as follow,
// so "\x961" would be read as one escape that does not fit a char. The bytes include three-byte
// and four-byte UTF-8 sequences. The four-byte one needs a surrogate pair wherever the text is
// held as UTF-16, so a conversion that handles just single units would damage it.
inline const std::string kMultiByte =
    "\xe7\x95\xaa\xe5\x8f\xb7 \xe2\x84\x96"
    "1 \xf0\x9f\x93\xa1";

// Holds the values 0 to 255 once each, in order. A transfer that stops at a zero byte,
// sign-extends from 0x80 upwards, or loses or reorders bytes gives a different vector.
inline std::vector<uint8_t> allBytes() {
  std::vector<uint8_t> bytes(256);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Pairs a small number with both ends of the int32_t range, so truncation, a lost sign or two
// swapped fields change the value.
inline SatResponseInfo sampleResponseInfo() {
  // The minimum is written as a subtraction because 2147483648 does not fit an int, and the minus
  // sign is applied after the literal has been given its type.
  return SatResponseInfo{7, -2147483647 - 1, 2147483647};
}

// A record inside a record. The eight numbers all differ, so a field stored in the wrong place, or
// an inner field taken for an outer one, shows up in a comparison.
inline SatRegStateResult sampleRegState() {
  return SatRegStateResult{-3, 4, SatCellIdentity{1, -2, 3, -4, 5, 2147483647}};
}

// Three calls for the list argument, which also serve as single records. The record tests pick
// entries 0 and 1 by index for their empty and their multi-byte string, so keep that order. The
// second entry negates the numbers and flips the booleans of the first. The third puts the largest
// and the smallest int32_t in its outer fields and zeros between them.
inline std::vector<SatCall> sampleCalls() {
  return {SatCall{1, true, -3, 4, false, "", 7, 8, -9},
          SatCall{-1, false, 3, -4, true, kMultiByte, -7, -8, 9},
          SatCall{2147483647, true, 0, 0, true, "+8613700000000", 0, 0, -2147483647 - 1}};
}

// One text per call: the method's name and its argument values.
template <class T>
std::string describe(const T& value) {
  // Takes the text from the package's own formatter. Tests build their expected text with this
  // function too, or with a record's toString(), so the comparison needs both to agree for
  // records.
  return detail::valueToString(value);
}
// The more specialized overload, which the compiler prefers for shared pointers. It tells just
// whether a pointer was set, because the receiver may hold a proxy instead of the object the
// caller passed, and an address would differ between runs. A call of setCallback(nullptr) is
// recorded as "setCallback(null)".
template <class T>
std::string describe(const std::shared_ptr<T>& value) {
  return value ? "callback" : "null";
}

// Receives the answers of two-way calls. Both start values differ from what Recorder writes, so a
// test can tell a result that was delivered from one that was left alone: "untouched" against
// "result of testTtCp", and -12345 against 77. Use a fresh object per call, or an earlier answer
// can hide a missing one.
struct Results {
  std::string text = "untouched";
  int32_t number = -12345;
};

// One call with fixed arguments on an implementation of I. Since it takes the interface, the same
// row works on a proxy and on a local object.
template <class I>
struct CallRow {
  // Must equal the name the recording class passes to record(), because tests use it to look up
  // the expected text.
  const char* name;
  // The Results pointer must not be null for rows with an output, as they take the address of a
  // field behind it. The other rows ignore it.
  std::function<::ndk::ScopedAStatus(I&, Results*)> invoke;
};

// Mixed into the three recording classes beside their binder base. The overrides call the
// protected functions, and the test uses the public ones to set the answers and to read what
// arrived. Binder may deliver calls on other threads than the test's own, so the state shared
// between the two sides is read and written under one mutex.
class Recorder {
 public:
  // Returns a copy made under the lock. The caller can walk through it while further calls come
  // in, but must ask again to see those.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Forgets the recorded texts and nothing else. A status or fill setting made earlier stays in
  // force.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // The status every method returns from now on (ok when unset).
  void setStatus(std::function<::ndk::ScopedAStatus()> make) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stores a function because ScopedAStatus can be moved but not copied, so one stored status
    // could not be returned from several calls. Passing an empty function brings back ok.
    status_ = std::move(make);
  }
  // Two-way results: left untouched when false.
  void setFillResults(bool fill) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Calls are still recorded and still return the chosen status when this is off.
    fill_results_ = fill;
  }
  // The text carries the method's name, so an answer that came from the wrong method does not
  // match. It is static so that tests can work out the expected value without a recorder.
  static std::string resultText(const std::string& name) { return "result of " + name; }
  // Answer for int32_t results, which getSatType alone has among the methods here. It must stay
  // different from the start value in Results.
  static constexpr int32_t kResultNumber = 77;

 protected:
  // Turns one call into one line of text and gives the answer for it. setPower with -7, 2147483647
  // and the minimum becomes "setPower(-7, 2147483647, -2147483648)". Arguments of different types
  // can share one list because they are all reduced to text first.
  template <class... Args>
  ::ndk::ScopedAStatus record(const char* name, const Args&... args) {
    std::string text = name;
    text += "(";
    // The fold below runs over the comma operator, so the arguments are handled strictly from left
    // to right. The flag is cleared after the first one, which puts ", " before the second and
    // later ones. With no arguments the fold does nothing and the text is just "getSatType()".
    bool first = true;
    ((text += (first ? "" : ", ") + describe(args), first = false), ...);
    text += ")";
    // Taken after the text is finished, so formatting a long byte vector does not hold up other
    // threads. From here to the return, storing the call and choosing its status happen as one
    // step.
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the status is made, so a call that is answered with an error is still on the
    // list.
    calls_.push_back(text);
    // The status function runs while the mutex is held. It must not call this recorder's public
    // functions, because std::mutex cannot be locked twice by the same thread.
    return status_ ? status_() : ::ndk::ScopedAStatus::ok();
  }
  // For methods that return a string. The result pointer is kept out of the argument list, so the
  // recorded text shows the inputs alone, as in record().
  template <class... Args>
  ::ndk::ScopedAStatus recordWithResult(const char* name, std::string* result,
                                        const Args&... args) {
    // Looks at the fill setting and not at the status, so a call that returns an error can still
    // have written its result. Turn filling off to get an error with an untouched result.
    if (fillResults()) *result = resultText(name);
    // fillResults() has released the mutex by now, and record() takes it again. Holding one lock
    // across both would deadlock. A setting changed by another thread between the two steps can
    // therefore apply to the status and not to the result, so change settings while no call is
    // running.
    return record(name, args...);
  }
  // The same steps for a number. The type of the result pointer selects between the two overloads,
  // so the overrides look alike for both kinds.
  template <class... Args>
  ::ndk::ScopedAStatus recordWithResult(const char* name, int32_t* result, const Args&... args) {
    if (fillResults()) *result = kResultNumber;
    return record(name, args...);
  }

 private:
  // Must be called without the mutex held, since it locks it itself.
  bool fillResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fill_results_;
  }
  // Guards the three fields below. It is not recursive, so a function that holds it must not call
  // another one here that locks it.
  std::mutex mutex_;
  // In order of arrival, with repeated calls kept as separate entries, so a test can check order
  // and count as well as content.
  std::vector<std::string> calls_;
  // Empty until setStatus() is called, which record() takes as ok.
  std::function<::ndk::ScopedAStatus()> status_;
  bool fill_results_ = true;
};

// clang-format off
class RecordingBdChipSrvSatCallback : public BnBdChipSrvSatCallback, public Recorder {
 public:
  ::ndk::ScopedAStatus bdSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override { return record("bdSendData", a0, a1, a2); }
  ::ndk::ScopedAStatus bdEphSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override { return record("bdEphSendData", a0, a1, a2); }
};

// Calls for the BD data callback. Both rows use the same arguments, so their recorded texts differ
// in the method name alone, and a mix-up of the two transactions shows there.
inline const std::vector<CallRow<IBdChipSrvSatCallback>>& BdChipSrvSatCallbackRows() {
  // A static local is built on the first call, and C++ makes that step thread-safe. It also has to
  // be static because the function returns a reference to it.
  static const std::vector<CallRow<IBdChipSrvSatCallback>> rows = {
      {"bdSendData", [](IBdChipSrvSatCallback& i, Results* results) { (void)results; return i.bdSendData(-7, 2147483647, allBytes()); }},
      {"bdEphSendData", [](IBdChipSrvSatCallback& i, Results* results) { (void)results; return i.bdEphSendData(-7, 2147483647, allBytes()); }},
  };
  return rows;
}

// Records what a service sends to its client. The methods ending in Response take a
// SatResponseInfo first and the others take a SatIndicationType. None has an output, so they all
// go straight to record(). The name is a hand-written string in each override and has to match
// both the method and its row in the table below.
class RecordingZtChipSrvSatCallback : public BnZtChipSrvSatCallback, public Recorder {
 public:
  ::ndk::ScopedAStatus dialResponse(const SatResponseInfo& a0) override { return record("dialResponse", a0); }
  ::ndk::ScopedAStatus getCurrentCallsResponse(const SatResponseInfo& a0, const std::vector<SatCall>& a1) override { return record("getCurrentCallsResponse", a0, a1); }
  ::ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& a0) override { return record("acceptCallResponse", a0); }
  ::ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& a0) override { return record("hangupCallResponse", a0); }
  ::ndk::ScopedAStatus getLastCallFailCauseResponse(const SatResponseInfo& a0, const SatLastCallFailCauseInfo& a1) override { return record("getLastCallFailCauseResponse", a0, a1); }
  ::ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& a0, const SatSendSmsResult& a1) override { return record("sendSmsResponse", a0, a1); }
  ::ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& a0) override { return record("setPowerResponse", a0); }
  ::ndk::ScopedAStatus requestRegistrationResponse(const SatResponseInfo& a0) override { return record("requestRegistrationResponse", a0); }
  ::ndk::ScopedAStatus setIndicationFilterResponse(const SatResponseInfo& a0) override { return record("setIndicationFilterResponse", a0); }
  ::ndk::ScopedAStatus getSignalStrengthResponse(const SatResponseInfo& a0, int32_t a1, int32_t a2) override { return record("getSignalStrengthResponse", a0, a1, a2); }
  ::ndk::ScopedAStatus getRegistrationStateResponse(const SatResponseInfo& a0, const SatRegStateResult& a1) override { return record("getRegistrationStateResponse", a0, a1); }
  ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& a0, const std::string& a1) override { return record("getProtocolStackVersionResponse", a0, a1); }
  ::ndk::ScopedAStatus callStateChanged(SatIndicationType a0) override { return record("callStateChanged", a0); }
  ::ndk::ScopedAStatus callRing(SatIndicationType a0) override { return record("callRing", a0); }
  ::ndk::ScopedAStatus downloadVoiceIndication(SatIndicationType a0, int32_t a1, const std::vector<uint8_t>& a2) override { return record("downloadVoiceIndication", a0, a1, a2); }
  ::ndk::ScopedAStatus newSmsStatusReport(SatIndicationType a0, int32_t a1, int32_t a2, int32_t a3) override { return record("newSmsStatusReport", a0, a1, a2, a3); }
  ::ndk::ScopedAStatus newSms(SatIndicationType a0, const std::vector<uint8_t>& a1) override { return record("newSms", a0, a1); }
  ::ndk::ScopedAStatus gpsRequireIndication(SatIndicationType a0) override { return record("gpsRequireIndication", a0); }
  ::ndk::ScopedAStatus currentSignalStrength(SatIndicationType a0, int32_t a1, int32_t a2) override { return record("currentSignalStrength", a0, a1, a2); }
  ::ndk::ScopedAStatus registrationStateChanged(SatIndicationType a0, const SatRegStateResult& a1) override { return record("registrationStateChanged", a0, a1); }
  ::ndk::ScopedAStatus configSignalInfoResponse(const SatResponseInfo& a0) override { return record("configSignalInfoResponse", a0); }
  ::ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& a0) override { return record("startDtmfResponse", a0); }
  ::ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& a0) override { return record("stopDtmfResponse", a0); }
  ::ndk::ScopedAStatus radioStateChanged(SatIndicationType a0, SatRadioState a1) override { return record("radioStateChanged", a0, a1); }
  ::ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& a0, SatRadioState a1) override { return record("getRadioStateResponse", a0, a1); }
};

// Calls for the client's callback, in the same order as the overrides above. Where a method takes
// several plain numbers they differ from each other: newSmsStatusReport gets -7, the maximum and
// the minimum, so two swapped arguments change the recorded text.
inline const std::vector<CallRow<IZtChipSrvSatCallback>>& ZtChipSrvSatCallbackRows() {
  // The enum arguments are cast from plain numbers, -5 and 3. They check that the number itself
  // crosses unchanged, including its sign.
  static const std::vector<CallRow<IZtChipSrvSatCallback>> rows = {
      {"dialResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.dialResponse(sampleResponseInfo()); }},
      {"getCurrentCallsResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getCurrentCallsResponse(sampleResponseInfo(), sampleCalls()); }},
      {"acceptCallResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.acceptCallResponse(sampleResponseInfo()); }},
      {"hangupCallResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.hangupCallResponse(sampleResponseInfo()); }},
      {"getLastCallFailCauseResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getLastCallFailCauseResponse(sampleResponseInfo(), SatLastCallFailCauseInfo{-1, 17}); }},
      {"sendSmsResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.sendSmsResponse(sampleResponseInfo(), SatSendSmsResult{9, -9}); }},
      {"setPowerResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.setPowerResponse(sampleResponseInfo()); }},
      {"requestRegistrationResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.requestRegistrationResponse(sampleResponseInfo()); }},
      {"setIndicationFilterResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.setIndicationFilterResponse(sampleResponseInfo()); }},
      {"getSignalStrengthResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getSignalStrengthResponse(sampleResponseInfo(), -7, 2147483647); }},
      {"getRegistrationStateResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getRegistrationStateResponse(sampleResponseInfo(), sampleRegState()); }},
      {"getProtocolStackVersionResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getProtocolStackVersionResponse(sampleResponseInfo(), kMultiByte); }},
      {"callStateChanged", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.callStateChanged(static_cast<SatIndicationType>(-5)); }},
      {"callRing", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.callRing(static_cast<SatIndicationType>(-5)); }},
      {"downloadVoiceIndication", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.downloadVoiceIndication(static_cast<SatIndicationType>(-5), -7, allBytes()); }},
      {"newSmsStatusReport", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.newSmsStatusReport(static_cast<SatIndicationType>(-5), -7, 2147483647, -2147483647 - 1); }},
      {"newSms", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.newSms(static_cast<SatIndicationType>(-5), allBytes()); }},
      {"gpsRequireIndication", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.gpsRequireIndication(static_cast<SatIndicationType>(-5)); }},
      {"currentSignalStrength", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.currentSignalStrength(static_cast<SatIndicationType>(-5), -7, 2147483647); }},
      {"registrationStateChanged", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.registrationStateChanged(static_cast<SatIndicationType>(-5), sampleRegState()); }},
      {"configSignalInfoResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.configSignalInfoResponse(sampleResponseInfo()); }},
      {"startDtmfResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.startDtmfResponse(sampleResponseInfo()); }},
      {"stopDtmfResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.stopDtmfResponse(sampleResponseInfo()); }},
      {"radioStateChanged", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.radioStateChanged(static_cast<SatIndicationType>(-5), static_cast<SatRadioState>(3)); }},
      {"getRadioStateResponse", [](IZtChipSrvSatCallback& i, Results* results) { (void)results; return i.getRadioStateResponse(sampleResponseInfo(), static_cast<SatRadioState>(3)); }},
  };
  return rows;
}

// A service that records and answers but does not respond. setCallback and bdSetCallback note
// whether a callback was given and do not keep it, so no response follows a request. Methods with
// an output go through recordWithResult(), which passes their inputs on to record(), and the rest
// call record() directly.
class RecordingZtChipSrvSat : public BnZtChipSrvSat, public Recorder {
 public:
  ::ndk::ScopedAStatus dial(int32_t a0, const std::string& a1) override { return record("dial", a0, a1); }
  ::ndk::ScopedAStatus getCurrentCalls(int32_t a0) override { return record("getCurrentCalls", a0); }
  ::ndk::ScopedAStatus acceptCall(int32_t a0) override { return record("acceptCall", a0); }
  ::ndk::ScopedAStatus hangupCall(int32_t a0) override { return record("hangupCall", a0); }
  ::ndk::ScopedAStatus getLastCallFailCause(int32_t a0) override { return record("getLastCallFailCause", a0); }
  ::ndk::ScopedAStatus sendUplinkVoice(int32_t a0, const std::vector<uint8_t>& a1) override { return record("sendUplinkVoice", a0, a1); }
  ::ndk::ScopedAStatus sendSms(int32_t a0, const std::string& a1) override { return record("sendSms", a0, a1); }
  ::ndk::ScopedAStatus setGpsInfo(double a0, double a1) override { return record("setGpsInfo", a0, a1); }
  ::ndk::ScopedAStatus setPower(int32_t a0, int32_t a1, int32_t a2) override { return record("setPower", a0, a1, a2); }
  ::ndk::ScopedAStatus requestRegistration(int32_t a0) override { return record("requestRegistration", a0); }
  ::ndk::ScopedAStatus setIndicationFilter(int32_t a0, int32_t a1) override { return record("setIndicationFilter", a0, a1); }
  ::ndk::ScopedAStatus getSignalStrength(int32_t a0) override { return record("getSignalStrength", a0); }
  ::ndk::ScopedAStatus getRegistrationState(int32_t a0) override { return record("getRegistrationState", a0); }
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t a0) override { return record("getProtocolStackVersion", a0); }
  ::ndk::ScopedAStatus setCallback(const std::shared_ptr<IZtChipSrvSatCallback>& a0) override { return record("setCallback", a0); }
  ::ndk::ScopedAStatus testTtCp(const std::string& a0, std::string* result) override { return recordWithResult("testTtCp", result, a0); }
  ::ndk::ScopedAStatus testTtPdet(const std::string& a0, std::string* result) override { return recordWithResult("testTtPdet", result, a0); }
  ::ndk::ScopedAStatus testTtPa(const std::string& a0, std::string* result) override { return recordWithResult("testTtPa", result, a0); }
  ::ndk::ScopedAStatus testTtRssi(const std::string& a0, std::string* result) override { return recordWithResult("testTtRssi", result, a0); }
  ::ndk::ScopedAStatus configSignalInfo(int32_t a0, int32_t a1, const std::vector<int32_t>& a2) override { return record("configSignalInfo", a0, a1, a2); }
  ::ndk::ScopedAStatus sendAtMsg(const std::string& a0, std::string* result) override { return recordWithResult("sendAtMsg", result, a0); }
  ::ndk::ScopedAStatus getSatType(int32_t* result) override { return recordWithResult("getSatType", result); }
  ::ndk::ScopedAStatus startDtmf(int32_t a0, const std::string& a1) override { return record("startDtmf", a0, a1); }
  ::ndk::ScopedAStatus stopDtmf(int32_t a0) override { return record("stopDtmf", a0); }
  ::ndk::ScopedAStatus getRadioState(int32_t a0) override { return record("getRadioState", a0); }
  ::ndk::ScopedAStatus testChipSat(const std::string& a0, const std::string& a1, const std::string& a2, std::string* result) override { return recordWithResult("testChipSat", result, a0, a1, a2); }
  ::ndk::ScopedAStatus bdSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override { return record("bdSendData", a0, a1, a2); }
  ::ndk::ScopedAStatus bdSetCallback(const std::shared_ptr<IBdChipSrvSatCallback>& a0) override { return record("bdSetCallback", a0); }
  ::ndk::ScopedAStatus bdEphSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override { return record("bdEphSendData", a0, a1, a2); }
};

// Calls for the service. The package test walks this table in order and expects the responses in
// that same order, so moving a row breaks its list, and adding one changes its count of 27. The
// two setters pass nullptr here, so a test that needs real callbacks has to register them itself
// and skip these rows.
inline const std::vector<CallRow<IZtChipSrvSat>>& ZtChipSrvSatRows() {
  // Several arguments are chosen to expose one kind of damage. In setGpsInfo, 3.25 has an exact
  // binary form and -1e300 is too large for a float, so a narrowing on the way would show.
  // testChipSat has an empty string between two filled ones, so a dropped argument shifts the
  // rest. Rows whose first argument is an integer pass -7, which the package test looks for in the
  // first response.
  static const std::vector<CallRow<IZtChipSrvSat>> rows = {
      {"dial", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.dial(-7, kMultiByte); }},
      {"getCurrentCalls", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getCurrentCalls(-7); }},
      {"acceptCall", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.acceptCall(-7); }},
      {"hangupCall", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.hangupCall(-7); }},
      {"getLastCallFailCause", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getLastCallFailCause(-7); }},
      {"sendUplinkVoice", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.sendUplinkVoice(-7, allBytes()); }},
      {"sendSms", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.sendSms(-7, kMultiByte); }},
      {"setGpsInfo", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.setGpsInfo(3.25, -1e300); }},
      {"setPower", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.setPower(-7, 2147483647, -2147483647 - 1); }},
      {"requestRegistration", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.requestRegistration(-7); }},
      {"setIndicationFilter", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.setIndicationFilter(-7, 2147483647); }},
      {"getSignalStrength", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getSignalStrength(-7); }},
      {"getRegistrationState", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getRegistrationState(-7); }},
      {"getProtocolStackVersion", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getProtocolStackVersion(-7); }},
      {"setCallback", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.setCallback(nullptr); }},
      {"testTtCp", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.testTtCp(kMultiByte, &results->text); }},
      {"testTtPdet", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.testTtPdet(kMultiByte, &results->text); }},
      {"testTtPa", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.testTtPa(kMultiByte, &results->text); }},
      {"testTtRssi", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.testTtRssi(kMultiByte, &results->text); }},
      {"configSignalInfo", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.configSignalInfo(-7, 2147483647, std::vector<int32_t>{0, -1, 2147483647, -2147483647 - 1}); }},
      {"sendAtMsg", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.sendAtMsg(kMultiByte, &results->text); }},
      {"getSatType", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getSatType(&results->number); }},
      {"startDtmf", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.startDtmf(-7, kMultiByte); }},
      {"stopDtmf", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.stopDtmf(-7); }},
      {"getRadioState", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.getRadioState(-7); }},
      {"testChipSat", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.testChipSat(kMultiByte, std::string(), "third", &results->text); }},
      {"bdSendData", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.bdSendData(-7, 2147483647, allBytes()); }},
      {"bdSetCallback", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.bdSetCallback(nullptr); }},
      {"bdEphSendData", [](IZtChipSrvSat& i, Results* results) { (void)results; return i.bdEphSendData(-7, 2147483647, allBytes()); }},
  };
  return rows;
}
// clang-format on
}  // namespace ztchip_test
