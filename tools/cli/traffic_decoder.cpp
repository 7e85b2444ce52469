/*
 * Turns the raw bytes of recorded binder transactions back into method names, arguments and
 * results, and can make the recorded service calls again. Its core is a table with one codec for
 * each method, whose readers are generated from the method's C++ signature. Decoding reads the
 * interface token, looks up token and code in the table, then lets the codec read the arguments
 * and, after the reply's status header, the result. The same argument reader feeds the replay
 * closures. The table is built on first use and does not change afterwards, so pointers into it
 * hold until the program exits.
 */
#include "traffic_decoder.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <android/binder_parcel_utils.h>
#include <binder_host/testing.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

#include "event_line.h"
#include "status_text.h"
#include "ztchipsrvsat_method_table.h"

namespace ztchip_cli {

using aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback;
using binder_host::recording::RecordedParcel;
using binder_host::recording::TransactionRecord;
using ztchip_example::quoteJson;
using ztchip_example::quoteText;

namespace {

// The two methods every interface of the package answers besides its own.
constexpr uint32_t kGetInterfaceVersionCode = 0xFFFFFF;
// These two codes are passed to codec() by hand instead of being looked up by name. They lie at
// the top of the range for user calls, 16777215 and 16777214, so the tests against
// LAST_CALL_TRANSACTION let them through as ordinary methods.
constexpr uint32_t kGetInterfaceHashCode = 0xFFFFFE;

// The recorded bytes as a parcel to read from. It has no objects: a binder's place is read as its
// tag and its index into the record's object table (see BinderArgument).
ndk::ScopedAParcel parcelOf(const RecordedParcel& parcel) {
  return ndk::ScopedAParcel(ABinderHost_parcelFromBytes(parcel.data.data(), parcel.data.size()));
}

bool stringAllocator(void* data, int32_t length, char** buffer) {
  // The length includes the NUL. "abc" arrives as 4, the string is resized to 3, and the NUL lands
  // on the string's own terminator. A null string comes as -1 and is refused, which makes the read
  // fail.
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Gives each value twice, for the text line and for JSON. The order of the branches matters: bool
// is also an integral type and would print as 1 or 0 further down, and a byte vector has to be
// caught before the general vector case to come out as hex.
template <class T>
DecodedValue formatValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return {value ? "true" : "false", value ? "true" : "false"};
  } else if constexpr (std::is_enum_v<T>) {
    const std::string n = std::to_string(static_cast<std::underlying_type_t<T>>(value));
    return {n, n};
  } else if constexpr (std::is_same_v<T, double>) {
    char text[32];
    // Seventeen significant digits are enough to get the same double back, so 0.1 prints as
    // 0.10000000000000001. JSON has no infinity or NaN, so those become null there and keep their
    // name in the text.
    std::snprintf(text, sizeof text, "%.17g", value);
    return {text, std::isfinite(value) ? text : "null"};
  } else if constexpr (std::is_integral_v<T>) {
    const std::string n = std::to_string(value);
    return {n, n};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {quoteText(value), quoteJson(value)};
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    const std::string hex = ztchip_example::toHex(value);
    // Empty data is shown as a pair of quotes, so that the argument does not vanish from the text
    // line.
    return {hex.empty() ? "\"\"" : hex, "\"" + hex + "\""};
  } else if constexpr (IsVector<T>::value) {
    DecodedValue list{"[", "["};
    for (const auto& element : value) {
      const DecodedValue shown = formatValue(element);
      // Each string starts as "[", so a size above 1 means an element is already there and a
      // separator is due: 1 and 2 give "[1", then "[1, 2", then "[1, 2]".
      list.text += (list.text.size() > 1 ? ", " : "") + shown.text;
      list.json += (list.json.size() > 1 ? "," : "") + shown.json;
    }
    return {list.text + "]", list.json + "]"};
  } else {
    // The record's fields one by one rather than its toString(): a String field must be escaped
    // like any other, so that a hostile one cannot break the line.
    std::string text = std::string(T::descriptor).substr(std::string(T::descriptor).rfind('.') + 1);
    text += "{";
    // Visits the fields in the order of the record's own list. The brace is the last character
    // only before the first field, so a record Point with x 1 and y 2 becomes "Point{x: 1, y: 2}".
    std::apply(
        [&](const auto&... field) {
          ((text += (text.back() == '{' ? "" : ", ") + std::string(field.name) + ": " +
                    formatValue(value.*(field.member)).text),
           ...);
        },
        T::fields());
    // The JSON of a record comes from the shared helper and not from this template, so a change to
    // the JSON branches above does not reach the fields inside a record.
    return {text + "}", ztchip_example::internal::jsonValue(value)};
  }
}

DecodedValue formatStatus(const ndk::ScopedAStatus& status) {
  const std::string words = ztchip_example::describeStatus(status);
  // Replay recognises a oneway call that went out by this exact JSON text, so the two have to
  // change together.
  if (status.isOk()) return {"ok", "{\"ok\":true}"};
  // The message is the peer's own text: escaped, it cannot break the line or drive a terminal.
  return {ztchip_example::escapeUnprintable(words),
          "{\"ok\":false,\"description\":" + quoteJson(words) +
              ",\"exception\":" + std::to_string(status.getExceptionCode()) +
              ",\"serviceSpecificError\":" + std::to_string(status.getServiceSpecificError()) +
              ",\"transportError\":" + std::to_string(status.getStatus()) + "}"};
}

std::string statusName(binder_status_t status) {
  return ztchip_example::statusName(status);
}

// A binder in a recorded parcel: whether one was there, and which object the record names.
struct BinderArgument {
  bool present = false;
  DecodedValue shown;
};

binder_status_t readBinder(const AParcel* parcel, const RecordedParcel& recorded,
                           BinderArgument* out) {
  // The position is taken before the tag is read, because the object table names a binder by where
  // its tag starts. For a binder at 64, the tag is at 64 and the index at 68, the table is
  // searched for offset 64, and the next argument starts at 72.
  const int32_t at = AParcel_getDataPosition(parcel);
  int32_t tag = 0;
  if (auto s = AParcel_readInt32(parcel, &tag); s != STATUS_OK) return s;
  // A null binder is a zero tag alone, with no index after it; reading one would swallow the start
  // of the next argument.
  if (tag == 0) {
    *out = {false, {"null", "null"}};
    return STATUS_OK;
  }
  // The index is read only to move past it; the object is found by its offset instead.
  int32_t index = 0;
  if (auto s = AParcel_readInt32(parcel, &index); s != STATUS_OK) return s;
  for (const auto& object : recorded.objects) {
    if (object.offset != static_cast<uint32_t>(at)) continue;
    const bool remote = object.kind == binder_host::recording::kRemoteObject;
    const std::string id = std::to_string(object.id);
    *out = {true,
            {remote ? "binder(remote #" + id + ")" : "binder(local)",
             remote ? "{\"binder\":\"remote\",\"id\":" + id + "}" : "{\"binder\":\"local\"}"}};
    return STATUS_OK;
  }
  return STATUS_BAD_VALUE;  // bytes that claim a binder the record does not have
}

// The parameter types that travel as binders. A callback interface added here also needs a branch
// in pass(), which chooses the object to send in its place.
template <class T>
constexpr bool kIsInterface = std::is_same_v<T, std::shared_ptr<IZtChipSrvSatCallback>> ||
                              std::is_same_v<T, std::shared_ptr<IBdChipSrvSatCallback>>;

// What a parameter of type T reads into.
template <class T>
using Held = std::conditional_t<kIsInterface<T>, BinderArgument, T>;

template <class T>
std::string typeName() {
  if constexpr (kIsInterface<T>) {
    return "binder";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "String";
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return "byte[]";
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return "int32";
  } else {
    return "value";
  }
}

// Reads one argument and gives "" or a description of the problem. The value is added to `shown`
// only on success, so after a failure that list holds exactly the arguments in front of the bad
// one.
template <class T>
std::string readArgument(const AParcel* parcel, const RecordedParcel& recorded, size_t index,
                         Held<T>* value, std::vector<DecodedValue>* shown) {
  binder_status_t status;
  if constexpr (kIsInterface<T>) {
    status = readBinder(parcel, recorded, value);
    if (status == STATUS_OK) shown->push_back(value->shown);
  } else {
    status = ndk::AParcel_readData(parcel, value);
    if (status == STATUS_OK) shown->push_back(formatValue(*value));
  }
  if (status == STATUS_OK) return "";
  // Arguments are counted from 1 for the reader, so a failure at index 0 is called argument 1.
  return "argument " + std::to_string(index + 1) + " (" + typeName<T>() +
         ") does not read: " + statusName(status);
}

// Must come first on a request: it leaves the parcel at the first argument, which is where the
// argument readers expect to start.
std::string readToken(const AParcel* parcel, std::string* token) {
  if (auto s = AParcel_readString(parcel, token, stringAllocator); s != STATUS_OK) {
    return "no interface token: " + statusName(s);
  }
  return "";
}

// One method: how its request, its reply and (for the chip service) a replay go.
struct MethodCodec {
  // The short name is for output, while the descriptor is what the token in a request is matched
  // against.
  std::string interfaceName;
  std::string descriptor;
  std::string name;
  uint32_t code;
  // After the token: the arguments, shown. Gives the problem, or "".
  std::function<std::string(const AParcel*, const RecordedParcel&, std::vector<DecodedValue>*)>
      readArguments;
  // After the status header of a successful call: the result, if the method has one.
  std::function<std::string(const AParcel*, std::optional<DecodedValue>*)> readResult;
  // Set for methods of the chip service only, just as readResult is set only for methods with a
  // result. An empty std::function throws when called, so users test both first.
  Replayer replay;
};

uint32_t tableCode(const char* interfaceName, const char* name) {
  for (const auto& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) == interfaceName && std::string(row.name) == name) {
      return row.code;
    }
  }
  // Zero means the table has no such row. Binder's method codes start at 1, so a codec with code 0
  // does not match an ordinary call.
  return 0;
}

template <class T, class Context>
decltype(auto) pass(const Held<T>& value, Context& context) {
  if constexpr (std::is_same_v<T, std::shared_ptr<IZtChipSrvSatCallback>>) {
    // The recorded callback lives in another process and cannot be called from here, so a local
    // one takes its place. A null stays null, which keeps a call that passed no callback the same.
    return value.present ? context.callback : nullptr;
  } else if constexpr (std::is_same_v<T, std::shared_ptr<IBdChipSrvSatCallback>>) {
    return value.present ? context.bdCallback : nullptr;
  } else {
    // Gives a reference into the tuple of read values, not a copy, so the tuple must live until
    // the call returns.
    return (value);
  }
}

// Inputs are the method's parameters without the result pointer; I... indexes them.
template <bool kHasResult, class Inputs, class I, class Method, size_t... Idx>
MethodCodec makeCodec(const char* interfaceName, const char* name, uint32_t code, Method method,
                      std::index_sequence<Idx...>) {
  using Values = std::tuple<Held<std::tuple_element_t<Idx, Inputs>>...>;
  // Idx stops in front of the result pointer, so this is both the number of arguments and the
  // pointer's index in Inputs. For parameters (int32_t, std::string, bool*) Idx is 0 and 1, kArity
  // is 2, and element 2 gives bool as the result type.
  constexpr size_t kArity = sizeof...(Idx);
  MethodCodec codec;
  codec.interfaceName = interfaceName;
  codec.descriptor = I::descriptor;
  codec.name = name;
  codec.code = code;
  auto readAll = [](const AParcel* parcel, const RecordedParcel& recorded, Values* values,
                    std::vector<DecodedValue>* shown) {
    // The fold reads the arguments from left to right, as they lie in the parcel, and skips the
    // rest after the first problem, because the position is then no longer known to be the start
    // of an argument. The void casts are for methods without arguments, where the fold is empty
    // and the parameters would be unused.
    std::string problem;
    (void)parcel;
    (void)recorded;
    (void)values;
    (void)shown;
    ((problem.empty() ? (void)(problem = readArgument<std::tuple_element_t<Idx, Inputs>>(
                                   parcel, recorded, Idx, &std::get<Idx>(*values), shown))
                      : void()),
     ...);
    return problem;
  };
  codec.readArguments = [readAll](const AParcel* parcel, const RecordedParcel& recorded,
                                  std::vector<DecodedValue>* shown) {
    // Decoding needs only the formatted form, so the typed values are dropped when this returns;
    // replay calls the same reader and keeps them.
    Values values;
    return readAll(parcel, recorded, &values, shown);
  };
  if constexpr (kHasResult) {
    using Result = std::remove_pointer_t<std::tuple_element_t<kArity, Inputs>>;
    codec.readResult = [](const AParcel* parcel, std::optional<DecodedValue>* result) {
      Result value{};
      if (auto s = ndk::AParcel_readData(parcel, &value); s != STATUS_OK) {
        return "the result does not read: " + statusName(s);
      }
      *result = formatValue(value);
      return std::string();
    };
  }
  // A replay context holds a chip service and no receiver for callbacks, so callback methods can
  // be decoded but not made again.
  if constexpr (std::is_same_v<I, IZtChipSrvSat>) {
    codec.replay = [readAll, method](const TransactionRecord& record, ReplayContext& context) {
      ReplayOutcome outcome;
      ndk::ScopedAParcel parcel = parcelOf(record.request);
      std::string token;
      // Each step runs only while the problem is still empty, so the first failure is the one
      // reported: the copy of the bytes, then the token, then the arguments.
      outcome.problem = parcel.get() == nullptr ? "cannot hold the request" : "";
      if (outcome.problem.empty()) outcome.problem = readToken(parcel.get(), &token);
      Values values;
      std::vector<DecodedValue> shown;
      if (outcome.problem.empty()) {
        outcome.problem = readAll(parcel.get(), record.request, &values, &shown);
      }
      // Leaves before the call, so a request that was read only in part is not sent with default
      // values in the gaps.
      if (!outcome.problem.empty()) return outcome;
      ndk::ScopedAStatus status;
      if constexpr (kHasResult) {
        std::remove_pointer_t<std::tuple_element_t<kArity, Inputs>> result{};
        status = (context.service.*method)(
            pass<std::tuple_element_t<Idx, Inputs>>(std::get<Idx>(values), context)..., &result);
        // After a failure the result variable says nothing about the service, so it is left out of
        // the outcome.
        if (status.isOk()) outcome.result = formatValue(result);
      } else {
        status = (context.service.*method)(
            pass<std::tuple_element_t<Idx, Inputs>>(std::get<Idx>(values), context)...);
      }
      outcome.status = formatStatus(status);
      return outcome;
    };
  }
  return codec;
}

// Works out everything else from the method pointer: the interface, the parameter types and
// whether there is a result. Generated methods return their value through a trailing pointer, so a
// last parameter of pointer type is taken as the result and the ones before it as arguments.
// Decaying the types turns `const std::string&` into a std::string that can be read into.
template <class I, class... Params>
MethodCodec codec(const char* name, ndk::ScopedAStatus (I::*method)(Params...), uint32_t code = 0) {
  const char* interfaceName = std::is_same_v<I, IZtChipSrvSat>           ? "IZtChipSrvSat"
                              : std::is_same_v<I, IZtChipSrvSatCallback> ? "IZtChipSrvSatCallback"
                                                                         : "IBdChipSrvSatCallback";
  // Zero asks for a lookup by name; the version and hash methods bring their own code instead.
  if (code == 0) code = tableCode(interfaceName, name);
  using All = std::tuple<std::decay_t<Params>...>;
  constexpr size_t kCount = sizeof...(Params);
  if constexpr (kCount > 0 && std::is_pointer_v<std::tuple_element_t<kCount - 1, All>>) {
    return makeCodec<true, All, I>(interfaceName, name, code, method,
                                   std::make_index_sequence<kCount - 1>{});
  } else {
    // Without a trailing pointer all parameters are arguments and the codec gets no result reader.
    return makeCodec<false, All, I>(interfaceName, name, code, method,
                                    std::make_index_sequence<kCount>{});
  }
}

// All three interfaces get the same two codes. They do not clash, because a lookup also compares
// the descriptor.
template <class I>
void addMeta(std::vector<MethodCodec>* table) {
  table->push_back(codec("getInterfaceVersion", &I::getInterfaceVersion, kGetInterfaceVersionCode));
  table->push_back(codec("getInterfaceHash", &I::getInterfaceHash, kGetInterfaceHashCode));
}

// The table of all methods, built once by the first caller; C++ makes other threads wait for it
// meanwhile. A method missing from the list still has its call recorded and printed, but as a code
// that its interface does not have, and it cannot be replayed. Names may repeat across interfaces:
// bdSendData is listed for the service and for its callback, each with its own signature and code
// lookup.
const std::vector<MethodCodec>& codecs() {
  static const std::vector<MethodCodec> table = [] {
    using S = IZtChipSrvSat;
    using C = IZtChipSrvSatCallback;
    using B = IBdChipSrvSatCallback;
    // clang-format off
    std::vector<MethodCodec> t = {
        codec("dial", &S::dial), codec("getCurrentCalls", &S::getCurrentCalls),
        codec("acceptCall", &S::acceptCall), codec("hangupCall", &S::hangupCall),
        codec("getLastCallFailCause", &S::getLastCallFailCause),
        codec("sendUplinkVoice", &S::sendUplinkVoice), codec("sendSms", &S::sendSms),
        codec("setGpsInfo", &S::setGpsInfo), codec("setPower", &S::setPower),
        codec("requestRegistration", &S::requestRegistration),
        codec("setIndicationFilter", &S::setIndicationFilter),
        codec("getSignalStrength", &S::getSignalStrength),
        codec("getRegistrationState", &S::getRegistrationState),
        codec("getProtocolStackVersion", &S::getProtocolStackVersion),
        codec("setCallback", &S::setCallback), codec("testTtCp", &S::testTtCp),
        codec("testTtPdet", &S::testTtPdet), codec("testTtPa", &S::testTtPa),
        codec("testTtRssi", &S::testTtRssi), codec("configSignalInfo", &S::configSignalInfo),
        codec("sendAtMsg", &S::sendAtMsg), codec("getSatType", &S::getSatType),
        codec("startDtmf", &S::startDtmf), codec("stopDtmf", &S::stopDtmf),
        codec("getRadioState", &S::getRadioState), codec("testChipSat", &S::testChipSat),
        codec("bdSendData", &S::bdSendData), codec("bdSetCallback", &S::bdSetCallback),
        codec("bdEphSendData", &S::bdEphSendData),

        codec("dialResponse", &C::dialResponse),
        codec("getCurrentCallsResponse", &C::getCurrentCallsResponse),
        codec("acceptCallResponse", &C::acceptCallResponse),
        codec("hangupCallResponse", &C::hangupCallResponse),
        codec("getLastCallFailCauseResponse", &C::getLastCallFailCauseResponse),
        codec("sendSmsResponse", &C::sendSmsResponse),
        codec("setPowerResponse", &C::setPowerResponse),
        codec("requestRegistrationResponse", &C::requestRegistrationResponse),
        codec("setIndicationFilterResponse", &C::setIndicationFilterResponse),
        codec("getSignalStrengthResponse", &C::getSignalStrengthResponse),
        codec("getRegistrationStateResponse", &C::getRegistrationStateResponse),
        codec("getProtocolStackVersionResponse", &C::getProtocolStackVersionResponse),
        codec("callStateChanged", &C::callStateChanged), codec("callRing", &C::callRing),
        codec("downloadVoiceIndication", &C::downloadVoiceIndication),
        codec("newSmsStatusReport", &C::newSmsStatusReport), codec("newSms", &C::newSms),
        codec("gpsRequireIndication", &C::gpsRequireIndication),
        codec("currentSignalStrength", &C::currentSignalStrength),
        codec("registrationStateChanged", &C::registrationStateChanged),
        codec("configSignalInfoResponse", &C::configSignalInfoResponse),
        codec("startDtmfResponse", &C::startDtmfResponse),
        codec("stopDtmfResponse", &C::stopDtmfResponse),
        codec("radioStateChanged", &C::radioStateChanged),
        codec("getRadioStateResponse", &C::getRadioStateResponse),

        codec("bdSendData", &B::bdSendData), codec("bdEphSendData", &B::bdEphSendData),
    };
    // clang-format on
    addMeta<S>(&t);
    addMeta<C>(&t);
    addMeta<B>(&t);
    return t;
  }();
  return table;
}

const MethodCodec* findCodec(const std::string& descriptor, uint32_t code) {
  for (const MethodCodec& c : codecs()) {
    // The code alone is not enough, since interfaces share numbers; the integer is compared first
    // so that most rows are passed over without a string comparison.
    if (c.code == code && c.descriptor == descriptor) return &c;
  }
  return nullptr;
}

std::string interfaceOf(const std::string& descriptor) {
  for (const MethodCodec& c : codecs()) {
    if (c.descriptor == descriptor) return c.interfaceName;
  }
  // An empty name says that the token belongs to none of the three interfaces, which decodeCall
  // reports differently from a known interface with an unknown code.
  return "";
}

// The runtime's own codes are four characters ("_PNG"); the known ones get their names.
std::string runtimeCodeName(uint32_t code) {
  static const std::map<std::string, std::string> kKnown = {
      {"_PNG", "(ping)"}, {"_DMP", "(dump)"}, {"_DSC", "(descriptor query)"}};
  std::string name;
  // Takes the highest byte first: 0x5F504E47 gives '_', 'P', 'N', 'G' and so "(ping)".
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xff);
    // One byte outside printable ASCII means the number is not a name: 0x01000000 is shown as
    // "(code 16777216)". Bytes from 0x80 are caught whether char is signed or not, as a negative
    // value is below 0x20.
    if (c < 0x20 || c > 0x7e) return "(code " + std::to_string(code) + ")";
    name += c;
  }
  const auto known = kKnown.find(name);
  return known != kKnown.end() ? known->second : "(" + name + ")";
}

std::string isoTime(uint64_t ns) {
  // Splits the nanoseconds into whole seconds and a rest that is cut to microseconds: 1500000999
  // gives 1970-01-01T00:00:01.500000Z.
  const time_t seconds = static_cast<time_t>(ns / 1000000000u);
  tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<unsigned>((ns % 1000000000u) / 1000u));
  return text;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  return ztchip_example::toHex(bytes);
}

}  // namespace

// Does not fail as a whole: what cannot be read is noted in requestProblem or replyProblem, and
// the parts read before it stay. The two sides are handled separately, so a request that does not
// decode still gets the status of its reply.
DecodedCall decodeCall(const TransactionRecord& record) {
  DecodedCall call;
  const auto& info = record.info;
  call.oneway = (info.flags & FLAG_ONEWAY) != 0;
  const MethodCodec* codec = nullptr;
  ndk::ScopedAParcel request = parcelOf(record.request);
  if (request.get() == nullptr) {
    call.requestProblem = "cannot hold the request";
  } else if (info.code > LAST_CALL_TRANSACTION) {
    // The runtime's own requests are not read for an interface token. The interface name stays
    // empty, which also keeps them out of a replay.
    call.method = runtimeCodeName(info.code);
  } else {
    call.requestProblem = readToken(request.get(), &call.token);
    if (call.requestProblem.empty()) {
      call.interfaceName = interfaceOf(call.token);
      codec = findCodec(call.token, info.code);
      if (call.interfaceName.empty()) {
        // Escaped once, with the rest of the problem, where it is printed.
        call.requestProblem = "the interface token \"" + call.token + "\" is none of ours";
      } else if (codec == nullptr) {
        call.requestProblem = call.interfaceName + " has no method " + std::to_string(info.code);
      } else {
        // Set before the arguments are read, so a call that breaks off in the middle is still
        // shown under its name with the arguments that did read.
        call.method = codec->name;
        call.requestProblem = codec->readArguments(request.get(), record.request, &call.arguments);
      }
    }
  }
  // A oneway call ends here with neither a status nor a result.
  if (!info.hasReply) return call;
  // The transport itself failed, so the status comes from the record and the reply bytes are not
  // read.
  if (info.status != STATUS_OK) {
    call.status = formatStatus(ndk::ScopedAStatus::fromStatus(info.status));
    return call;
  }
  // The runtime's own replies carry no status header.
  if (info.code > LAST_CALL_TRANSACTION) {
    call.status = formatStatus(ndk::ScopedAStatus::ok());
    return call;
  }
  ndk::ScopedAParcel reply = parcelOf(record.reply);
  ndk::ScopedAStatus status;
  if (reply.get() == nullptr) {
    call.replyProblem = "cannot hold the reply";
  } else if (auto s = AParcel_readStatusHeader(reply.get(), status.getR()); s != STATUS_OK) {
    call.replyProblem = "no status header: " + statusName(s);
  } else {
    call.status = formatStatus(status);
    // A result follows the header only when the status is ok; after an exception there is nothing
    // more to read. Without a codec the result's type is unknown, so just the status is given.
    if (status.isOk() && codec != nullptr && codec->readResult) {
      call.replyProblem = codec->readResult(reply.get(), &call.result);
    }
  }
  return call;
}

// A ping answered after 250999 ns might read "1970-01-01T00:00:01.500000Z received peer=200/1000
// (ping)() -> ok 250us". Problems follow at the end, so the front of the line keeps its form.
std::string transactionText(const TransactionRecord& record, const DecodedCall& call) {
  const auto& info = record.info;
  std::string line = isoTime(info.startNs);
  line += info.direction == binder_host::recording::kReceived ? " received" : " sent";
  line += " peer=" + std::to_string(info.peerPid) + "/" + std::to_string(info.peerUid) + " ";
  if (!call.interfaceName.empty()) line += call.interfaceName + ".";
  // Without a name the code stands in: code 42 of a known interface is shown as
  // "IZtChipSrvSat.#42", and with an unknown token as "#42".
  line += call.method.empty() ? "#" + std::to_string(info.code) : call.method;
  line += "(";
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    line += (i > 0 ? ", " : "") + call.arguments[i].text;
  }
  line += ")";
  if (!info.hasReply) {
    line += " oneway";
  } else if (call.status) {
    line += " -> " + call.status->text;
    if (call.result) line += " " + call.result->text;
  }
  line += " " + std::to_string(info.durationNs / 1000u) + "us";
  // The raw bytes are added only where decoding failed, so that the request can still be examined
  // by hand. Quoting also escapes a token that the problem text repeats.
  if (!call.requestProblem.empty()) {
    line += " !request " + quoteText(call.requestProblem) + " bytes=" + hexOf(record.request.data);
  }
  if (!call.replyProblem.empty()) {
    line += " !reply " + quoteText(call.replyProblem) + " bytes=" + hexOf(record.reply.data);
  }
  if (info.truncated) line += " (cut short)";
  return line;
}

std::string transactionJson(const TransactionRecord& record, const DecodedCall& call) {
  const auto& info = record.info;
  std::string json = "{\"event\":\"call\",\"time\":\"" + isoTime(info.startNs) + "\"";
  json += ",\"timeNs\":" + std::to_string(info.startNs);
  json += ",\"durationNs\":" + std::to_string(info.durationNs);
  json += std::string(",\"direction\":\"") +
          (info.direction == binder_host::recording::kReceived ? "received" : "sent") + "\"";
  json += ",\"pid\":" + std::to_string(info.peerPid) + ",\"uid\":" + std::to_string(info.peerUid);
  json += ",\"thread\":" + std::to_string(info.thread);
  json += ",\"target\":" + std::to_string(info.target);
  json += ",\"code\":" + std::to_string(info.code) + ",\"flags\":" + std::to_string(info.flags);
  // Follows whether the record has a reply, as the text form does, and not the flag that
  // decodeCall puts in `call.oneway`.
  json += std::string(",\"oneway\":") + (info.hasReply ? "false" : "true");
  // The interface, the method and the arguments are present in each object, empty when unknown,
  // while the status, the result and the problems appear only when there is one. A script has to
  // test for those keys.
  json += ",\"interface\":" + quoteJson(call.interfaceName);
  json += ",\"method\":" + quoteJson(call.method);
  json += ",\"arguments\":[";
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    json += (i > 0 ? "," : "") + call.arguments[i].json;
  }
  json += "]";
  if (call.status) json += ",\"status\":" + call.status->json;
  if (call.result) json += ",\"result\":" + call.result->json;
  if (!call.requestProblem.empty()) {
    json += ",\"requestProblem\":" + quoteJson(call.requestProblem) + ",\"request\":\"" +
            hexOf(record.request.data) + "\"";
  }
  if (!call.replyProblem.empty()) {
    json += ",\"replyProblem\":" + quoteJson(call.replyProblem) + ",\"reply\":\"" +
            hexOf(record.reply.data) + "\"";
  }
  if (info.truncated) json += ",\"truncated\":true";
  return json + "}";
}

// Points into the static table, so the caller neither frees the result nor copies it. Null means
// that the chip service has no method with this code.
const Replayer* findReplayer(uint32_t code) {
  const MethodCodec* codec = findCodec(IZtChipSrvSat::descriptor, code);
  return codec != nullptr && codec->replay ? &codec->replay : nullptr;
}

// Takes the short interface name, where decoding matches the full descriptor, so a caller can ask
// about a method without having a recorded token.
bool hasDecoder(const std::string& interfaceName, uint32_t code) {
  for (const MethodCodec& c : codecs()) {
    if (c.interfaceName == interfaceName && c.code == code) return true;
  }
  return false;
}

}  // namespace ztchip_cli
