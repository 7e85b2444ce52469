// What each method of the three interfaces does in the example service, what its arguments are
// for, and what each field of its callbacks means as a client prints it: the text behind
// `ztchipsrvsat-cli help METHOD`, its man page and its named JSON arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_conventions.h"

namespace ztchip_example {

struct ErrorCause {
  int32_t error;  // a ResponseError
  const char* cause;
};

struct MethodGuide {
  const char* interfaceName;
  const char* name;
  const char* summary;
  // One per parameter, in order. The names are the keys of a JSON object of arguments.
  std::vector<Note> parameters;
  // Callbacks: the fields a client prints after serial/first/error/reason (a response) or after
  // type (an indication); the parameters themselves for BD data.
  std::vector<Note> fields;
  // Requests: what each response error (or service-specific error) means for this method.
  std::vector<ErrorCause> errors;
};

// Every method of IZtChipSrvSat, IZtChipSrvSatCallback and IBdChipSrvSatCallback.
const std::vector<MethodGuide>& methodGuides();
const MethodGuide* findMethodGuide(const char* interfaceName, const char* name);
// The cause `guide` gives for `error`, or nullptr.
const char* errorCause(const MethodGuide& guide, int32_t error);

}  // namespace ztchip_example
