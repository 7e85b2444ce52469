#include "commands.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "arguments.h"
#include "ztchipsrvsat_method_table.h"

namespace ztchip_cli {

using aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback;
using ztchip_example::EventLine;

namespace {

// How a parameter type of the interface is read from the command line and handed to the call.
// Value is what the parse keeps; pass() turns it into the method's argument.
template <class T>
struct Param;

// The general template is only declared, so a table entry whose method uses a type without a
// specialization does not compile.
template <>
struct Param<int32_t> {
  using Value = int32_t;
  // kName appears in usage text and errors, and kExpected completes the phrase "is not ..." in
  // parseArgument().
  static constexpr const char* kName = "int32";
  static constexpr const char* kExpected = "an int32, decimal or 0x-prefixed hexadecimal";
  static std::optional<Value> parse(const std::string& text) { return parseInt32(text); }
  static Value pass(Value value, CallContext&) { return value; }
};

template <>
struct Param<double> {
  using Value = double;
  static constexpr const char* kName = "double";
  static constexpr const char* kExpected = "a finite decimal number";
  static std::optional<Value> parse(const std::string& text) { return parseDouble(text); }
  static Value pass(Value value, CallContext&) { return value; }
};

template <>
struct Param<std::string> {
  using Value = std::string;
  static constexpr const char* kName = "String";
  static constexpr const char* kExpected = "UTF-8 text";
  // The parcel carries the text as UTF-16: bytes that are no UTF-8 have no faithful form there.
  static std::optional<Value> parse(const std::string& text) {
    if (ztchip_example::invalidUtf8Offset(text)) return std::nullopt;
    return text;
  }
  static const Value& pass(const Value& value, CallContext&) { return value; }
};

template <>
struct Param<std::vector<uint8_t>> {
  using Value = std::vector<uint8_t>;
  static constexpr const char* kName = "byte[]";
  static constexpr const char* kExpected = "an even number of hex digits, such as cafe01";
  static std::optional<Value> parse(const std::string& text) { return parseHexBytes(text); }
  static const Value& pass(const Value& value, CallContext&) { return value; }
};

template <>
struct Param<std::vector<int32_t>> {
  using Value = std::vector<int32_t>;
  static constexpr const char* kName = "int[]";
  static constexpr const char* kExpected = "int32 values separated by commas, such as 1,-2,0x10";
  static std::optional<Value> parse(const std::string& text) { return parseInt32List(text); }
  static const Value& pass(const Value& value, CallContext&) { return value; }
};

// An interface argument names which object to send: this process's callback, or none.
std::optional<bool> parseCallbackChoice(const std::string& text) {
  if (text == "callback") return true;
  if (text == "null") return false;
  return std::nullopt;
}

// Parsing has no CallContext, so just the choice is kept. pass() turns it into the object, or
// nullptr, when the call is made.
template <>
struct Param<std::shared_ptr<IZtChipSrvSatCallback>> {
  using Value = bool;
  static constexpr const char* kName = "IZtChipSrvSatCallback";
  static constexpr const char* kExpected = "callback or null";
  static std::optional<Value> parse(const std::string& text) { return parseCallbackChoice(text); }
  static std::shared_ptr<IZtChipSrvSatCallback> pass(Value send, CallContext& context) {
    return send ? context.callback : nullptr;
  }
};

template <>
struct Param<std::shared_ptr<IBdChipSrvSatCallback>> {
  using Value = bool;
  static constexpr const char* kName = "IBdChipSrvSatCallback";
  static constexpr const char* kExpected = "callback or null";
  static std::optional<Value> parse(const std::string& text) { return parseCallbackChoice(text); }
  static std::shared_ptr<IBdChipSrvSatCallback> pass(Value send, CallContext& context) {
    return send ? context.bdCallback : nullptr;
  }
};

// A further callback interface must be added here as well as given a Param, or registersCallback()
// would report false for it.
template <class T>
constexpr bool kIsInterface = std::is_same_v<T, std::shared_ptr<IZtChipSrvSatCallback>> ||
                              std::is_same_v<T, std::shared_ptr<IBdChipSrvSatCallback>>;

template <class T, class Value>
bool registersCallback(const Value& value) {
  // The branch is chosen at compile time because the other Value types either do not convert to
  // bool, like strings and vectors, or would convert wrongly, like a nonzero int32.
  if constexpr (kIsInterface<T>) {
    return value;
  } else {
    return false;
  }
}

// Why `text` is no value of T, for a message that has named the argument already.
template <class T>
std::string refusal(const std::string& text) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (const auto offset = ztchip_example::invalidUtf8Offset(text)) {
      return "invalid UTF-8 at byte " + std::to_string(*offset) + " of " +
             std::to_string(text.size());
    }
  }
  return quoteInput(text) + " is not " + Param<T>::kExpected;
}

template <class T>
bool parseArgument(const std::vector<std::string>& args, size_t index,
                   typename Param<T>::Value* value, std::string* error) {
  if (auto parsed = Param<T>::parse(args[index])) {
    *value = std::move(*parsed);
    return true;
  }
  *error = "argument " + std::to_string(index + 1) + " (" + Param<T>::kName +
           "): " + refusal<T>(args[index]);
  return false;
}

// Inputs are the method's parameters before the result pointer, if it has one; I... indexes them.
template <bool kHasResult, class Inputs, class Method, size_t... I>
Command makeCommand(const char* name, Method method, std::index_sequence<I...>) {
  using Values = std::tuple<typename Param<std::tuple_element_t<I, Inputs>>::Value...>;
  constexpr size_t kArity = sizeof...(I);

  Command command;
  command.name = name;
  command.parameterTypes = {Param<std::tuple_element_t<I, Inputs>>::kName...};
  const auto* row = ztchipsrvsat_definition::findMethod("IZtChipSrvSat", name);
  command.oneway = row != nullptr && row->oneway;
  command.response = command.oneway ? responseMethodOf(name) : "";
  if constexpr (kHasResult) {
    command.resultType = Param<std::remove_pointer_t<std::tuple_element_t<kArity, Inputs>>>::kName;
  } else {
    command.resultType = "void";
  }
  command.parse = [name, method](const std::vector<std::string>& args,
                                 std::string* error) -> std::optional<Invocation> {
    if (args.size() != kArity) {
      *error = "takes " + std::to_string(kArity) + " argument" + (kArity == 1 ? "" : "s") +
               ", got " + std::to_string(args.size());
      return std::nullopt;
    }
    Values values;
    const bool parsed =
        (parseArgument<std::tuple_element_t<I, Inputs>>(args, I, &std::get<I>(values), error) &&
         ...);
    if (!parsed) return std::nullopt;

    Invocation invocation;
    if constexpr (kArity > 0) {
      if constexpr (std::is_same_v<std::tuple_element_t<0, Inputs>, int32_t>) {
        invocation.firstInt = std::get<0>(values);
      }
    }
    invocation.registersCallback =
        (false || ... || registersCallback<std::tuple_element_t<I, Inputs>>(std::get<I>(values)));
    invocation.call = [name, method, values](CallContext& context) {
      (void)values;  // empty for a method without inputs
      CallOutcome outcome{ndk::ScopedAStatus(), EventLine(name)};
      if constexpr (kHasResult) {
        std::remove_pointer_t<std::tuple_element_t<kArity, Inputs>> result{};
        outcome.status = (context.service.*method)(
            Param<std::tuple_element_t<I, Inputs>>::pass(std::get<I>(values), context)..., &result);
        if (outcome.status.isOk()) outcome.line.add("result", result);
      } else {
        outcome.status = (context.service.*method)(
            Param<std::tuple_element_t<I, Inputs>>::pass(std::get<I>(values), context)...);
      }
      return outcome;
    };
    return invocation;
  };
  return command;
}

// Params are deduced from the method pointer. decay_t strips const and references, so a const
// std::string& parameter finds Param<std::string>.
template <class... Params>
Command command(const char* name, ndk::ScopedAStatus (IZtChipSrvSat::*method)(Params...)) {
  using All = std::tuple<std::decay_t<Params>...>;
  constexpr size_t kCount = sizeof...(Params);
  // A raw pointer in last place is taken as the result. Callback inputs are shared_ptr, which
  // is_pointer_v does not match, so they stay inputs.
  if constexpr (kCount > 0 && std::is_pointer_v<std::tuple_element_t<kCount - 1, All>>) {
    return makeCommand<true, All>(name, method, std::make_index_sequence<kCount - 1>{});
  } else {
    return makeCommand<false, All>(name, method, std::make_index_sequence<kCount>{});
  }
}

}  // namespace

// The table is built on the first call and lives until the program exits, so pointers into it,
// such as those findCommand() returns, stay valid. Each name is written separately from its method
// pointer, and the compiler does not check that the two agree.
const std::vector<Command>& commands() {
  // clang-format off
  static const std::vector<Command> table = {
      command("dial", &IZtChipSrvSat::dial),
      command("getCurrentCalls", &IZtChipSrvSat::getCurrentCalls),
      command("acceptCall", &IZtChipSrvSat::acceptCall),
      command("hangupCall", &IZtChipSrvSat::hangupCall),
      command("getLastCallFailCause", &IZtChipSrvSat::getLastCallFailCause),
      command("sendUplinkVoice", &IZtChipSrvSat::sendUplinkVoice),
      command("sendSms", &IZtChipSrvSat::sendSms),
      command("setGpsInfo", &IZtChipSrvSat::setGpsInfo),
      command("setPower", &IZtChipSrvSat::setPower),
      command("requestRegistration", &IZtChipSrvSat::requestRegistration),
      command("setIndicationFilter", &IZtChipSrvSat::setIndicationFilter),
      command("getSignalStrength", &IZtChipSrvSat::getSignalStrength),
      command("getRegistrationState", &IZtChipSrvSat::getRegistrationState),
      command("getProtocolStackVersion", &IZtChipSrvSat::getProtocolStackVersion),
      command("setCallback", &IZtChipSrvSat::setCallback),
      command("testTtCp", &IZtChipSrvSat::testTtCp),
      command("testTtPdet", &IZtChipSrvSat::testTtPdet),
      command("testTtPa", &IZtChipSrvSat::testTtPa),
      command("testTtRssi", &IZtChipSrvSat::testTtRssi),
      command("configSignalInfo", &IZtChipSrvSat::configSignalInfo),
      command("sendAtMsg", &IZtChipSrvSat::sendAtMsg),
      command("getSatType", &IZtChipSrvSat::getSatType),
      command("startDtmf", &IZtChipSrvSat::startDtmf),
      command("stopDtmf", &IZtChipSrvSat::stopDtmf),
      command("getRadioState", &IZtChipSrvSat::getRadioState),
      command("testChipSat", &IZtChipSrvSat::testChipSat),
      command("bdSendData", &IZtChipSrvSat::bdSendData),
      command("bdSetCallback", &IZtChipSrvSat::bdSetCallback),
      command("bdEphSendData", &IZtChipSrvSat::bdEphSendData),
  };
  // clang-format on
  return table;
}

// The match is exact, including case. An unknown name gives nullptr, which the caller must check
// for.
const Command* findCommand(const std::string& name) {
  for (const Command& command : commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string responseMethodOf(const std::string& request) {
  const std::string response = request + "Response";
  return ztchipsrvsat_definition::findMethod("IZtChipSrvSatCallback", response) != nullptr
             ? response
             : "";
}

// An int32 and a String give "<int32> <String>"; a command without inputs gives an empty string.
std::string usageArguments(const Command& command) {
  std::string text;
  for (const std::string& type : command.parameterTypes) {
    text += (text.empty() ? "<" : " <") + type + ">";
  }
  return text;
}

}  // namespace ztchip_cli
