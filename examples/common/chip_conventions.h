// What the example service and its clients agree on about the values that the library carries
// without meaning: response errors, call and radio states, the indication filter. A real chip
// service publishes a table like this one for its clients.
#pragma once

#include <cstdint>

namespace ztchip_example {

// SatResponseInfo as the example service fills it.
//   firstInt:  serial, counted by the service from 1 for every request it answers
//   secondInt: the request's first int32, echoed so that a client can tell its answers apart
//   thirdInt:  one of the errors below
enum ResponseError : int32_t {
  kErrorNone = 0,
  kErrorInvalidArgument = 1,
  kErrorRadioOff = 2,
  kErrorNotRegistered = 3,
  kErrorNoSuchCall = 4,
  kErrorNotSupported = 5,
};
// "none", "invalid-argument", ...; "unknown" for a value outside the list.
const char* responseErrorName(int32_t error);

// The same numbers serve as service-specific errors of the two-way calls.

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

// The mask of setIndicationFilter: which indications reach the callbacks.
constexpr int32_t kFilterCall = 1 << 0;     // callRing, callStateChanged, downloadVoiceIndication
constexpr int32_t kFilterSignal = 1 << 1;   // currentSignalStrength
constexpr int32_t kFilterNetwork = 1 << 2;  // registrationStateChanged, radioStateChanged, gps
constexpr int32_t kFilterSms = 1 << 3;      // newSms, newSmsStatusReport
constexpr int32_t kFilterAll = kFilterCall | kFilterSignal | kFilterNetwork | kFilterSms;

// getSatType.
constexpr int32_t kSatTypeTiantong = 1;

}  // namespace ztchip_example
