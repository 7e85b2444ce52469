// libFuzzer entry of record_fuzzer; the inputs and checks are in record_reads.h.
#include "record_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzRecords(data, size);
  return 0;
}
