// What the example service and its clients agree on about the values that the library carries
// without meaning: response errors, call and radio states, the indication filter, what each record
// field holds. A real chip service publishes a table like this one for its clients; the CLI's
// `help`, the README and the comments of the library's headers print it. Header-only, and
// installed as <ztchipsrvsat/chip_conventions.h> for clients.
#pragma once

#include <cstdint>
#include <string_view>

namespace ztchip_example {

// A named value with what it means, for the tables below.
struct Note {
  const char* name;
  const char* meaning;
};

// What a record field holds as the example service fills it. `name` is what a client prints the
// field as, where it prints it by itself.
struct FieldNote {
  const char* record;
  const char* field;
  const char* name;  // "" for a field printed only within its record
  const char* meaning;
};
// clang-format off
inline constexpr FieldNote kRecordFields[] = {
    {"SatResponseInfo", "firstInt", "serial",
     "counted by the service from 1 over every request it answers, for all clients together"},
    {"SatResponseInfo", "secondInt", "first",
     "the request's first int32, echoed, so that a client can tell its answers from other "
     "clients'"},
    {"SatResponseInfo", "thirdInt", "error", "0 when the request succeeded, else a response error"},
    {"SatCall", "firstInt", "", "the call's index, counted by the service from 1"},
    {"SatCall", "secondBool", "", "true when the call came in, false when this side dialed"},
    {"SatCall", "thirdInt", "", "the state: 0 active, 2 dialing, 4 incoming"},
    {"SatCall", "fourthInt", "", "the number type: 145 international (+...), 129 other"},
    {"SatCall", "fifthBool", "", "true for a voice call (every call of the simulation)"},
    {"SatCall", "sixthString", "", "the other side's number"},
    {"SatCall", "seventhInt", "", "0 (unused by the example)"},
    {"SatCall", "eighthInt", "", "0 (unused by the example)"},
    {"SatCall", "ninthInt", "", "0 (unused by the example)"},
    {"SatCellIdentity", "firstInt", "", "the cell's identity, part 1: 901 in the simulation"},
    {"SatCellIdentity", "secondInt", "", "part 2: 3 in the simulation"},
    {"SatCellIdentity", "thirdInt", "", "part 3: 17 in the simulation"},
    {"SatCellIdentity", "fourthInt", "", "part 4: 1 in the simulation"},
    {"SatCellIdentity", "fifthInt", "", "part 5: 1250 in the simulation"},
    {"SatCellIdentity", "sixthInt", "", "part 6: 0 in the simulation"},
    {"SatLastCallFailCauseInfo", "firstInt", "",
     "why the last call ended or failed: 16 normal clearing, 21 radio off, 0 none yet"},
    {"SatLastCallFailCauseInfo", "secondInt", "", "0 (unused by the example)"},
    {"SatRegStateResult", "firstInt", "", "1 registered, 0 not registered"},
    {"SatRegStateResult", "secondInt", "", "0 (unused by the example)"},
    {"SatRegStateResult", "cellIdentity", "",
     "the cell while registered, all 0 otherwise"},
    {"SatSendSmsResult", "firstInt", "",
     "the message reference, which newSmsStatusReport repeats; 0 on an error"},
    {"SatSendSmsResult", "secondInt", "", "0 (unused by the example)"},
};
// clang-format on

// The row of `record`.`field`, or nullptr.
constexpr const FieldNote* findRecordField(std::string_view record, std::string_view field) {
  for (const FieldNote& note : kRecordFields) {
    if (record == note.record && field == note.field) return &note;
  }
  return nullptr;
}

// What a client prints after the fields of SatResponseInfo.
inline constexpr Note kReasonNote = {"reason",
                                     "the response error in words; only when error is not 0"};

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
// The row of `error`, or nullptr for a value outside the list.
constexpr const ResponseErrorNote* findResponseError(int32_t error) {
  for (const ResponseErrorNote& note : kResponseErrors) {
    if (note.code == error) return &note;
  }
  return nullptr;
}
// "none", "invalid-argument", ...; "unknown" for a value outside the list.
constexpr const char* responseErrorName(int32_t error) {
  const ResponseErrorNote* note = findResponseError(error);
  return note != nullptr ? note->name : "unknown";
}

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
constexpr const char* callStateName(int32_t state) {
  switch (state) {
    case kCallActive:
      return "active";
    case kCallDialing:
      return "dialing";
    case kCallIncoming:
      return "incoming";
  }
  return "unknown";
}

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
constexpr int32_t filterBitOf(std::string_view indication) {
  for (const FilterBitNote& bit : kFilterBits) {
    for (std::string_view rest = bit.indications; !rest.empty();) {
      const size_t end = rest.find(' ');
      if (rest.substr(0, end) == indication) return bit.mask;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  return 0;
}

// getSatType.
constexpr int32_t kSatTypeTiantong = 1;

}  // namespace ztchip_example
