// One command per chip service method. Each command's parameters, their parsing and the call are
// all deduced from the method's signature in IZtChipSrvSat, so the command line cannot disagree
// with the interface about the order or the types of the arguments.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_line.h"

namespace ztchip_cli {

// What a parsed call needs when it runs: the service, and the callbacks of this process for the
// methods that register one.
struct CallContext {
  aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat& service;
  std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback> callback;
  std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback> bdCallback;
};

struct CallOutcome {
  ndk::ScopedAStatus status;
  // The method's name, with "result=" when the method has a result and the call succeeded.
  ztchip_example::EventLine line;
};

// A call whose arguments were all parsed.
struct Invocation {
  // The request's first argument when it is an int32: the service echoes it in the response.
  std::optional<int32_t> firstInt;
  // An interface argument was "callback": the call registers this process's callback.
  bool registersCallback = false;
  std::function<CallOutcome(CallContext&)> call;
};

struct Command {
  std::string name;
  // As the interface definition spells them: "int32", "String", "byte[]", ...
  std::vector<std::string> parameterTypes;
  std::string resultType;  // "void" when the method gives only its status
  bool oneway = false;
  // The callback method that answers this one-way request (responseMethodOf), or "".
  std::string response;
  // Strict: nullopt, with *error saying which argument is wrong and what was expected.
  std::function<std::optional<Invocation>(const std::vector<std::string>& args, std::string* error)>
      parse;
};

// Every method of IZtChipSrvSat, in transaction code order.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// "<int32> <String>": the argument list of a usage line.
std::string usageArguments(const Command& command);

// The callback method that answers a one-way request, or "" when the request has none.
std::string responseMethodOf(const std::string& request);

}  // namespace ztchip_cli
