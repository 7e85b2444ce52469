// libFuzzer entry of proxy_reply_fuzzer; the inputs and checks are in proxy_replies.h.
#include "proxy_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::fuzzProxyReplies(data, size);
  return 0;
}
