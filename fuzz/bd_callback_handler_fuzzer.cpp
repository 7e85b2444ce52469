// libFuzzer entry: requests to the BD data callback's handler, as the chip service would call it.
// The inputs and checks are in handler_harness.h.
#include "handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzBdCallbackHandler(data, size);
  return 0;
}
