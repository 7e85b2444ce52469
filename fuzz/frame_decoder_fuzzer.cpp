// libFuzzer entry of frame_decoder_fuzzer; the inputs and checks are in frame_stream.h.
#include "frame_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzFrameStream(data, size);
  return 0;
}
