// libFuzzer entry of recording_decode_fuzzer; the inputs and checks are in recording_reads.h.
#include "recording_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzRecordingDecode(data, size);
  return 0;
}
