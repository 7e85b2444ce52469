// The traffic recording format: exact bytes of a record, the round trip, decoding in pieces, and
// a table of broken recordings, each with the reason it must give.
#include "recording_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace binder_host::recording;
using Bytes = std::vector<uint8_t>;

// The eight bytes of startNs all differ, so a wrong byte order or a shortened field shows up in
// the comparison.
TransactionInfo sampleInfo() {
  TransactionInfo info;
  info.direction = kReceived;
  info.hasReply = true;
  info.startNs = 0x0102030405060708u;
  info.durationNs = 1500;
  info.peerPid = 4242;
  info.peerUid = 1000;
  info.target = 7;
  info.code = 16;
  info.flags = 0x10000000u;
  info.status = 0;
  info.thread = 99;
  return info;
}

// The one object sits at offset 4 of a 12-byte request and fits there; at offset 8 it would not,
// which the table of broken records uses.
struct Sample {
  Bytes requestData{1, 2, 3, 4, 0, 0, 0, 1, 0, 0, 0, 0};
  std::vector<RecordedObject> requestObjects{{4, kRemoteObject, 3}};
  Bytes replyData{0, 0, 0, 0, 5, 0, 0, 0};
};

// The reply is passed even when `info` says there is none; leaving it out is the encoder's job.
Bytes sampleRecord(const Sample& s, const TransactionInfo& info = sampleInfo()) {
  Bytes out;
  appendTransaction(info,
                    {s.requestData.data(), s.requestData.size(), s.requestObjects.data(),
                     s.requestObjects.size()},
                    {s.replyData.data(), s.replyData.size(), nullptr, 0}, &out);
  return out;
}

// Reads a little-endian word whatever the host's byte order. Each byte is widened before the
// shift, since a byte promoted to int could overflow when shifted by 24. Four bytes must exist
// from `at` on.
uint32_t word(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
// The inverse of word(), in place: 40 is stored as the bytes 40, 0, 0, 0.
void setWord(Bytes* b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(RecordingFormat, FileHeaderBytes) {
  Bytes out;
  appendFileHeader({kVersion, 0x11223344, 0x55667788, 0x0102030405060708u}, &out);
  // Spelled out by hand, because a round trip alone would miss a change made alike in writer and
  // reader. Eight magic bytes are followed by the version at 8, the header size 32 at 12, the pid
  // at 16, the uid at 20 and the start time at 24.
  const Bytes expected = {'B',  'H',  'R',  'E',  'C',  '\r', '\n', 0x1a, 1,    0,    0,
                          0,    32,   0,    0,    0,    0x44, 0x33, 0x22, 0x11, 0x88, 0x77,
                          0x66, 0x55, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(out, expected);
  FileHeader header;
  size_t consumed = 0;
  std::string reason;
  ASSERT_EQ(decodeFileHeader(out.data(), out.size(), &header, &consumed, &reason),
            DecodeResult::kOk);
  EXPECT_EQ(consumed, kFileHeaderSize);
  EXPECT_EQ(header.pid, 0x11223344);
  EXPECT_EQ(header.uid, 0x55667788u);
  EXPECT_EQ(header.startNs, 0x0102030405060708u);
}

TEST(RecordingFormat, TransactionLayoutAndRoundTrip) {
  const Sample s;
  const Bytes bytes = sampleRecord(s);
  // The 12 request bytes are followed by 16 for their one object and 8 of reply; the reply has no
  // objects to add.
  ASSERT_EQ(bytes.size(), kTransactionHeaderSize + 12 + 16 + 8);
  // The leading size counts the entire record, itself included, so a reader can find the next
  // record from it.
  EXPECT_EQ(word(bytes, 0), bytes.size());
  EXPECT_EQ(bytes[4], kTransaction);
  EXPECT_EQ(bytes[5], kReceived);
  EXPECT_EQ(bytes[6], kHasReplyBit);
  EXPECT_EQ(word(bytes, 24), 4242u);
  EXPECT_EQ(word(bytes, 40), 16u);
  EXPECT_EQ(word(bytes, 56), 12u);                          // request size
  EXPECT_EQ(word(bytes, 60), 1u);                           // request objects
  EXPECT_EQ(word(bytes, 64), 8u);                           // reply size
  // The object table starts right behind the request data, with the offset first and the kind four
  // bytes later.
  EXPECT_EQ(word(bytes, kTransactionHeaderSize + 12), 4u);  // the object's offset
  EXPECT_EQ(word(bytes, kTransactionHeaderSize + 16), static_cast<uint32_t>(kRemoteObject));

  Entry entry;
  size_t consumed = 0;
  std::string reason;
  ASSERT_EQ(decodeRecord(bytes.data(), bytes.size(), &entry, &consumed, &reason), DecodeResult::kOk)
      << reason;
  EXPECT_EQ(consumed, bytes.size());
  const TransactionRecord& t = entry.transaction;
  const TransactionInfo expected = sampleInfo();
  EXPECT_EQ(t.info.direction, expected.direction);
  EXPECT_EQ(t.info.startNs, expected.startNs);
  EXPECT_EQ(t.info.durationNs, expected.durationNs);
  EXPECT_EQ(t.info.peerPid, expected.peerPid);
  EXPECT_EQ(t.info.peerUid, expected.peerUid);
  EXPECT_EQ(t.info.target, expected.target);
  EXPECT_EQ(t.info.flags, expected.flags);
  EXPECT_EQ(t.info.thread, expected.thread);
  EXPECT_TRUE(t.info.hasReply);
  EXPECT_FALSE(t.info.truncated);
  EXPECT_EQ(t.request.data, s.requestData);
  ASSERT_EQ(t.request.objects.size(), 1u);
  EXPECT_EQ(t.request.objects[0].id, 3u);
  EXPECT_EQ(t.reply.data, s.replyData);
}

TEST(RecordingFormat, OneWayRecordCarriesNoReply) {
  Sample s;
  TransactionInfo info = sampleInfo();
  info.hasReply = false;
  const Bytes bytes = sampleRecord(s, info);  // the reply given is ignored
  // Both the size field and the bytes themselves must go: the record is 8 bytes shorter than the
  // two-way one.
  EXPECT_EQ(word(bytes, 64), 0u);
  EXPECT_EQ(bytes.size(), kTransactionHeaderSize + 12 + 16);
}

TEST(RecordingFormat, LargeParcelsAreCutAndMarked) {
  Bytes big(kMaxRecordedParcel + 100, 0xab);
  // One object inside the cut, one past it.
  const std::vector<RecordedObject> objects = {
      {8, kLocalObject, 0}, {static_cast<uint32_t>(kMaxRecordedParcel + 4), kLocalObject, 0}};
  TransactionInfo info = sampleInfo();
  info.hasReply = false;
  Bytes out;
  appendTransaction(info, {big.data(), big.size(), objects.data(), objects.size()}, {}, &out);
  Entry entry;
  size_t consumed = 0;
  std::string reason;
  ASSERT_EQ(decodeRecord(out.data(), out.size(), &entry, &consumed, &reason), DecodeResult::kOk)
      << reason;
  EXPECT_TRUE(entry.transaction.info.truncated);
  EXPECT_EQ(entry.transaction.request.data.size(), kMaxRecordedParcel);
  // The object past the cut is dropped with the data it pointed into. Kept, it would make the
  // decoder refuse the record as having an object outside its parcel.
  EXPECT_EQ(entry.transaction.request.objects.size(), 1u);
}

TEST(RecordingFormat, LostNote) {
  Bytes out;
  appendLost(12345, &out);
  ASSERT_EQ(out.size(), kLostRecordSize);
  Entry entry;
  size_t consumed = 0;
  std::string reason;
  ASSERT_EQ(decodeRecord(out.data(), out.size(), &entry, &consumed, &reason), DecodeResult::kOk);
  EXPECT_EQ(entry.type, kLost);
  EXPECT_EQ(entry.lost, 12345u);
}

// Every way a record can lie about itself, with the reason a reader must give.
TEST(RecordingFormat, BrokenRecordsAreRefusedWithTheirReason) {
  // Each case changes one field of this valid record, so the reason given can only come from that
  // field.
  const Bytes good = sampleRecord(Sample());
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    size_t width;  // 1 or 4 bytes
    const char* reason;
  };
  // The sizes that are too large must be refused, not answered with kNeedMore, or a reader would
  // wait for bytes that never come. The limits on parts must also win over the size mismatch they
  // cause: a request size of 0xffffffff would wrap a 32-bit sum of the parts.
  const Case cases[] = {
      {"unknown type", 4, 9, 1, "unknown record type 9"},
      {"unknown direction", 5, 3, 1, "unknown direction 3"},
      {"unknown bits", 6, 0x80, 1, "unknown bits"},
      {"reserved byte", 7, 1, 1, "unknown bits"},
      {"size below a header", 0, 20, 4, "is impossible"},
      {"size past the limit", 0, static_cast<uint32_t>(kMaxRecordSize + 1), 4, "is impossible"},
      {"size unlike its parts", 0, static_cast<uint32_t>(good.size() + 4), 4, "does not match"},
      {"request past the limit", 56, static_cast<uint32_t>(kMaxRecordedParcel + 1), 4,
       "larger than a recording holds"},
      {"huge request", 56, 0xffffffffu, 4, "larger than a recording holds"},
      {"too many objects", 60, static_cast<uint32_t>(kMaxRecordedObjects + 1), 4,
       "larger than a recording holds"},
      {"object outside", kTransactionHeaderSize + 12, 8, 4, "lies outside the parcel"},
      {"object of unknown kind", kTransactionHeaderSize + 16, 7, 4, "unknown kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, so one case's damage does not reach the next.
    Bytes bytes = good;
    if (c.width == 1) {
      bytes[c.offset] = static_cast<uint8_t>(c.value);
    } else {
      setWord(&bytes, c.offset, c.value);
    }
    Entry entry;
    size_t consumed = 0;
    std::string reason;
    EXPECT_EQ(decodeRecord(bytes.data(), bytes.size(), &entry, &consumed, &reason),
              DecodeResult::kMalformed);
    // Matching a fragment leaves the rest of the wording free to change.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(RecordingFormat, BrokenFileHeaders) {
  Bytes good;
  appendFileHeader({}, &good);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    const char* reason;
  };
  // The text-mode case mimics a copy that rewrote line endings, which damages the carriage return
  // at byte 5. A header size of 8 is below the 32 bytes of a header; a larger one is accepted, as
  // LongerHeaderIsSkipped shows.
  const Case cases[] = {
      {"magic", 0, 'X', "not a traffic recording"},
      {"text-mode copy", 5, '\n', "not a traffic recording"},
      {"version", 8, 2, "version 2"},
      {"header size", 12, 8, "is impossible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    bytes[c.offset] = c.value;
    FileHeader header;
    size_t consumed = 0;
    std::string reason;
    EXPECT_EQ(decodeFileHeader(bytes.data(), bytes.size(), &header, &consumed, &reason),
              DecodeResult::kMalformed);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(RecordingFormat, EveryPrefixNeedsMore) {
  const Bytes record = sampleRecord(Sample());
  // Starts at zero bytes and stops one short of the full record. Calling a prefix malformed would
  // be costly: a stream is often cut mid-record, and StreamDecoder does not recover from
  // kMalformed.
  for (size_t length = 0; length < record.size(); ++length) {
    SCOPED_TRACE(length);
    Entry entry;
    size_t consumed = 0;
    std::string reason;
    EXPECT_EQ(decodeRecord(record.data(), length, &entry, &consumed, &reason),
              DecodeResult::kNeedMore);
  }
}

// A header that a later version made longer is skipped as a whole.
TEST(RecordingFormat, LongerHeaderIsSkipped) {
  Bytes bytes;
  appendFileHeader({}, &bytes);
  // The header now claims 40 bytes instead of 32, and the 8 filler bytes make that true. A decoder
  // that skipped just 32 would take the filler for a record size and refuse it.
  setWord(&bytes, 12, 40);
  bytes.insert(bytes.end(), 8, 0xee);
  const Bytes record = sampleRecord(Sample());
  bytes.insert(bytes.end(), record.begin(), record.end());
  StreamDecoder decoder;
  decoder.feed(bytes.data(), bytes.size());
  Entry entry;
  EXPECT_EQ(decoder.next(&entry), DecodeResult::kOk) << decoder.reason();
  EXPECT_EQ(decoder.next(&entry), DecodeResult::kNeedMore);
  // Nothing left over shows that header and record were consumed to the exact byte.
  EXPECT_EQ(decoder.pending(), 0u);
}

// A stream fed one byte at a time gives the same entries as one fed at once.
TEST(RecordingFormat, StreamInPieces) {
  Bytes stream;
  appendFileHeader({kVersion, 1, 2, 3}, &stream);
  const Bytes record = sampleRecord(Sample());
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), record.begin(), record.end());
  appendLost(2, &stream);
  // One byte splits every field, seven cuts at shifting places within fields, and the full size
  // arrives in a single feed.
  for (size_t piece : {size_t{1}, size_t{7}, stream.size()}) {
    SCOPED_TRACE(piece);
    StreamDecoder decoder;
    int transactions = 0;
    int lost = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter than the others, so its length is capped at what remains.
      decoder.feed(stream.data() + at, std::min(piece, stream.size() - at));
      Entry entry;
      // Entries are drained after each feed, because one feed can complete several of them or
      // none.
      while (decoder.next(&entry) == DecodeResult::kOk) {
        (entry.type == kTransaction ? transactions : lost) += 1;
      }
    }
    EXPECT_EQ(transactions, 3);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(decoder.pending(), 0u);
    EXPECT_EQ(decoder.header().pid, 1);
  }
}

TEST(RecordingFormat, StreamStaysBrokenAfterAFault) {
  Bytes stream;
  appendFileHeader({}, &stream);
  Bytes record = sampleRecord(Sample());
  // Byte 4 is the record type, and 77 is not a known one.
  record[4] = 77;
  stream.insert(stream.end(), record.begin(), record.end());
  StreamDecoder decoder;
  decoder.feed(stream.data(), stream.size());
  Entry entry;
  EXPECT_EQ(decoder.next(&entry), DecodeResult::kMalformed);
  const Bytes good = sampleRecord(Sample());
  decoder.feed(good.data(), good.size());
  // The valid record fed after the fault must not be decoded: once a record is broken, its size
  // cannot be relied on to find the next. The first reason also stays available.
  EXPECT_EQ(decoder.next(&entry), DecodeResult::kMalformed);
  EXPECT_NE(decoder.reason().find("unknown record type"), std::string::npos);
}

}  // namespace
