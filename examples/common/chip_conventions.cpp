/*
 * Turns codes into names and indication names into filter bits by scanning the header's tables,
 * with a fallback answer for values they lack.
 */
#include "chip_conventions.h"

#include <string>

namespace ztchip_example {

const ResponseErrorNote* findResponseError(int32_t error) {
  for (const ResponseErrorNote& note : kResponseErrors) {
    if (note.code == error) return &note;
  }
  return nullptr;
}

const char* responseErrorName(int32_t error) {
  const ResponseErrorNote* note = findResponseError(error);
  return note != nullptr ? note->name : "unknown";
}

int32_t filterBitOf(const char* indication) {
  // Padding both sides with spaces matches whole words only: " callState " is not found in "
  // callStateChanged ". An empty name becomes two spaces, which match no row.
  const std::string padded = std::string(" ") + indication + " ";
  for (const FilterBitNote& bit : kFilterBits) {
    if ((std::string(" ") + bit.indications + " ").find(padded) != std::string::npos) {
      return bit.mask;
    }
  }
  return 0;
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
