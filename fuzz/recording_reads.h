// A traffic recording as a hostile file would hold it: the input is the whole file. It is decoded
// record by record from memory, and again through the stream decoder fed in pieces whose sizes
// the input's own bytes choose, as `decode` and `monitor` read it. Each accepted record must
// lie within the input, write back to exactly the bytes it came from, and read the same both
// ways; every transaction is then decoded by the method table and printed as text and JSON,
// each one line.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_expect.h"
#include "recording_format.h"
#include "traffic_decoder.h"

namespace ztchip_fuzz {
namespace recording_reads {

using namespace ::binder_host::recording;

inline std::vector<uint8_t> encode(const Entry& entry) {
  std::vector<uint8_t> out;
  if (entry.type == kLost) {
    appendLost(entry.lost, &out);
    return out;
  }
  const TransactionRecord& t = entry.transaction;
  appendTransaction(
      t.info,
      {t.request.data.data(), t.request.data.size(), t.request.objects.data(),
       t.request.objects.size()},
      {t.reply.data.data(), t.reply.data.size(), t.reply.objects.data(), t.reply.objects.size()},
      &out);
  return out;
}

inline void expectOneLine(const std::string& line) {
  FUZZ_EXPECT(line.find('\n') == std::string::npos);
  FUZZ_EXPECT(line.find('\r') == std::string::npos);
}

inline void fuzzRecording(const uint8_t* data, size_t size) {
  // From memory: the header, then records until one does not decode.
  std::vector<std::vector<uint8_t>> records;
  FileHeader header;
  size_t consumed = 0;
  std::string reason;
  DecodeResult result = decodeFileHeader(data, size, &header, &consumed, &reason);
  if (result == DecodeResult::kMalformed) FUZZ_EXPECT(!reason.empty());
  size_t at = result == DecodeResult::kOk ? consumed : size;
  if (result == DecodeResult::kOk) FUZZ_EXPECT(consumed >= kFileHeaderSize && consumed <= size);
  while (at < size) {
    Entry entry;
    result = decodeRecord(data + at, size - at, &entry, &consumed, &reason);
    if (result != DecodeResult::kOk) {
      if (result == DecodeResult::kMalformed) FUZZ_EXPECT(!reason.empty());
      break;
    }
    FUZZ_EXPECT(consumed >= kMinRecordSize && consumed <= size - at);
    const std::vector<uint8_t> back = encode(entry);
    FUZZ_EXPECT(back.size() == consumed && std::memcmp(back.data(), data + at, consumed) == 0);
    records.push_back(back);
    if (entry.type == kTransaction) {
      const ztchip_cli::DecodedCall call = ztchip_cli::decodeCall(entry.transaction);
      expectOneLine(ztchip_cli::transactionText(entry.transaction, call));
      expectOneLine(ztchip_cli::transactionJson(entry.transaction, call));
    }
    at += consumed;
  }

  // Through the stream decoder, in pieces of 1 to 64 bytes sized by the bytes at each cut.
  StreamDecoder decoder;
  size_t next = 0;
  bool broken = false;
  for (size_t offset = 0; offset < size && !broken;) {
    const size_t piece = std::min<size_t>(size - offset, 1 + data[offset] % 64);
    decoder.feed(data + offset, piece);
    offset += piece;
    Entry entry;
    DecodeResult r;
    while ((r = decoder.next(&entry)) == DecodeResult::kOk) {
      FUZZ_EXPECT(next < records.size() && encode(entry) == records[next]);
      ++next;
    }
    broken = r == DecodeResult::kMalformed;
  }
  FUZZ_EXPECT(next == records.size());
}

}  // namespace recording_reads

inline void fuzzRecordingDecode(const uint8_t* data, size_t size) {
  recording_reads::fuzzRecording(data, size);
}

}  // namespace ztchip_fuzz
