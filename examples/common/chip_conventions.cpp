#include "chip_conventions.h"

namespace ztchip_example {

const char* responseErrorName(int32_t error) {
  switch (error) {
    case kErrorNone:
      return "none";
    case kErrorInvalidArgument:
      return "invalid-argument";
    case kErrorRadioOff:
      return "radio-off";
    case kErrorNotRegistered:
      return "not-registered";
    case kErrorNoSuchCall:
      return "no-such-call";
    case kErrorNotSupported:
      return "not-supported";
  }
  return "unknown";
}

const char* callStateName(int32_t state) {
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

}  // namespace ztchip_example
