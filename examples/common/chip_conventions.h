// What the example service and its clients agree on about the values that the library carries
// without meaning: response errors, call and radio states, the indication filter. A real chip
// service publishes a table like this one for its clients; the CLI's `help` and the README print
// it.
#pragma once

#include <cstdint>

namespace ztchip_example {

// A named value with what it means, for the tables below.
struct Note {
  const char* name;
  const char* meaning;
};

// SatResponseInfo as the example service fills it, under the names a client prints it with.
//   firstInt:  serial, counted by the service from 1 for every request it answers
//   secondInt: the request's first int32, echoed so that a client can tell its answers apart
//   thirdInt:  one of the errors below
inline constexpr Note kResponseInfoFields[] = {
    {"serial",
     "SatResponseInfo.firstInt: counted by the service from 1 over every request it "
     "answers, for all clients together"},
    {"first",
     "SatResponseInfo.secondInt: the request's first int32, echoed, so that a client "
     "can tell its answers from other clients'"},
    {"error", "SatResponseInfo.thirdInt: 0 when the request succeeded, else a response error"},
    {"reason", "the response error in words; only when error is not 0"},
};

enum ResponseError : int32_t {
  kErrorNone = 0,
  kErrorInvalidArgument = 1,
  kErrorRadioOff = 2,
  kErrorNotRegistered = 3,
  kErrorNoSuchCall = 4,
  kErrorNotSupported = 5,
};

struct ResponseErrorNote {
  int32_t code;
  const char* name;
  const char* meaning;
  const char* remedy;  // "" when there is nothing general to do
};
// The same numbers serve as service-specific errors of the two-way calls.
inline constexpr ResponseErrorNote kResponseErrors[] = {
    {kErrorNone, "none", "the request succeeded", ""},
    {kErrorInvalidArgument, "invalid-argument", "an argument is outside what the method accepts",
     "the method's help says what each argument accepts"},
    {kErrorRadioOff, "radio-off", "the radio is off, as it is when the service starts",
     "turn it on: setPower <first> 1 0"},
    {kErrorNotRegistered, "not-registered", "the radio is on but not registered with the network",
     "register: requestRegistration <first> (after setPower <first> 1 0)"},
    {kErrorNoSuchCall, "no-such-call", "no call (or no DTMF tone) matches the request",
     "getCurrentCalls <first> lists the calls"},
    {kErrorNotSupported, "not-supported", "the service does not know the command", ""},
};
// "none", "invalid-argument", ...; "unknown" for a value outside the list.
const char* responseErrorName(int32_t error);
// The row of `error`, or nullptr for a value outside the list.
const ResponseErrorNote* findResponseError(int32_t error);

// SatIndicationType of every indication the example sends.
constexpr int32_t kIndicationUnsolicited = 0;

// SatRadioState.
constexpr int32_t kRadioOff = 0;
constexpr int32_t kRadioOn = 1;

// SatRegStateResult.firstInt.
constexpr int32_t kRegNotRegistered = 0;
constexpr int32_t kRegRegistered = 1;

// SatCall.thirdInt.
constexpr int32_t kCallActive = 0;
constexpr int32_t kCallDialing = 2;
constexpr int32_t kCallIncoming = 4;
const char* callStateName(int32_t state);

// SatLastCallFailCauseInfo.firstInt.
constexpr int32_t kCauseNormalClearing = 16;
constexpr int32_t kCauseRadioOff = 21;

// The mask of setIndicationFilter: which indications reach the callbacks. One mask for the whole
// service: setting it changes what every client hears. Responses and BD data always pass.
constexpr int32_t kFilterCall = 1 << 0;
constexpr int32_t kFilterSignal = 1 << 1;
constexpr int32_t kFilterNetwork = 1 << 2;
constexpr int32_t kFilterSms = 1 << 3;
constexpr int32_t kFilterAll = kFilterCall | kFilterSignal | kFilterNetwork | kFilterSms;

struct FilterBitNote {
  int32_t mask;
  const char* name;
  const char* indications;  // separated by single spaces
};
inline constexpr FilterBitNote kFilterBits[] = {
    {kFilterCall, "call", "callRing callStateChanged downloadVoiceIndication"},
    {kFilterSignal, "signal", "currentSignalStrength"},
    {kFilterNetwork, "network", "registrationStateChanged radioStateChanged gpsRequireIndication"},
    {kFilterSms, "sms", "newSms newSmsStatusReport"},
};
// The bit that lets `indication` through, or 0 for a method that is not an indication.
int32_t filterBitOf(const char* indication);

// getSatType.
constexpr int32_t kSatTypeTiantong = 1;

}  // namespace ztchip_example
