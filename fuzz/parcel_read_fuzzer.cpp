// libFuzzer entry of parcel_read_fuzzer; the inputs and checks are in parcel_reads.h.
#include "parcel_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzParcelReads(data, size);
  return 0;
}
