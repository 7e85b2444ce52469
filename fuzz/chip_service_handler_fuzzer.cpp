// libFuzzer entry: requests to the chip service's handler, as a client would call it. The inputs
// and checks are in handler_harness.h.
#include "handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzChipServiceHandler(data, size);
  return 0;
}
