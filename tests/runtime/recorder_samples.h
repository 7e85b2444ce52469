// Records of known sizes for the recorder's tests, and what a reader decodes from their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/recording_format.h"

namespace recorder_samples {

using namespace binder_host::recording;
using Bytes = std::vector<uint8_t>;

// A record whose code is `index`, with `payload` bytes of request: kTransactionHeaderSize more
// in all.
inline Bytes recordOf(uint32_t index, size_t payload) {
  TransactionInfo info;
  info.code = index;
  const Bytes data(payload, static_cast<uint8_t>(index));
  Bytes out;
  appendTransaction(info, {data.data(), data.size(), nullptr, 0}, {}, &out);
  return out;
}

// Records `first`, `first` + 1, ... one after another, as the recorder's queue holds them.
struct Batch {
  Bytes bytes;
  std::vector<uint32_t> sizes;
};
inline Batch batchOf(uint32_t first, uint32_t count, size_t payload) {
  Batch batch;
  for (uint32_t i = first; i < first + count; ++i) {
    const Bytes record = recordOf(i, payload);
    batch.bytes.insert(batch.bytes.end(), record.begin(), record.end());
    batch.sizes.push_back(static_cast<uint32_t>(record.size()));
  }
  return batch;
}

// What a recording holds, in order: the code of each transaction, and each note as -count.
struct Decoded {
  std::vector<int64_t> entries;
  bool whole = false;  // a header, then whole records to the last byte
};
inline Decoded decode(const Bytes& bytes) {
  StreamDecoder decoder;
  decoder.feed(bytes.data(), bytes.size());
  Decoded decoded;
  Entry entry;
  DecodeResult result;
  while ((result = decoder.next(&entry)) == DecodeResult::kOk) {
    decoded.entries.push_back(entry.type == kLost
                                  ? -static_cast<int64_t>(entry.lost)
                                  : static_cast<int64_t>(entry.transaction.info.code));
  }
  decoded.whole =
      decoder.haveHeader() && result == DecodeResult::kNeedMore && decoder.pending() == 0;
  return decoded;
}

}  // namespace recorder_samples
