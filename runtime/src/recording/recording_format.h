// The file format of a traffic recording: one header, then one record per transaction. Written by
// the runtime's recorder and read by the tools, the tests and the fuzzer, all through this unit.
//
// Every number is little-endian; nothing is padded.
//
//   file header (32 bytes)
//     0   8  magic "BHREC\r\n\x1a" (the line ending and ^Z catch a text-mode copy)
//     8   u32 version (kVersion)
//    12   u32 header size (32; a reader skips what a later version adds)
//    16   i32 pid, u32 uid of the recording process
//    24   u64 the time the recording started, ns since the epoch
//
//   record
//     0   u32 size of the whole record, this field included (kMinRecordSize..kMaxRecordSize)
//     4   u8  type: kTransaction or kLost
//     a transaction (header kTransactionHeaderSize bytes, then the parcels):
//     5   u8  direction: 1 sent by the recording process, 2 received by it
//     6   u8  bits: 1 the call has a reply (two-way), 2 a parcel was cut to kMaxRecordedParcel
//     7   u8  0
//     8   u64 start time, ns since the epoch;   16  u64 duration in ns
//    24   i32 peer pid, u32 peer uid (the process's own for a call inside it)
//    32   u64 target: the object id on the connection (0 for an object called in-process)
//    40   u32 code, u32 flags, i32 status (the transaction's result), u32 thread id
//    56   u32 request data size, u32 request object count, u32 reply data size, u32 reply
//         object count
//    72   request data, request objects, reply data, reply objects; an object is 16 bytes:
//         u32 data offset of its tag, u32 kind (kLocalObject or kRemoteObject, seen from the
//         recording process), u64 id on the connection (0 when it has none)
//     a lost-records note (16 bytes):
//     5   3 bytes 0;   8  u64 records the recorder had to drop just before this point
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace binder_host::recording {

inline constexpr uint8_t kMagic[8] = {'B', 'H', 'R', 'E', 'C', '\r', '\n', 0x1a};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kFileHeaderSize = 32;
inline constexpr size_t kTransactionHeaderSize = 72;
inline constexpr size_t kLostRecordSize = 16;
inline constexpr size_t kObjectSize = 16;
inline constexpr size_t kMinRecordSize = kLostRecordSize;
// A parcel longer than this (possible only for calls inside the process) is recorded cut short.
inline constexpr size_t kMaxRecordedParcel = 1u << 20;
inline constexpr size_t kMaxRecordedObjects = 1024;
inline constexpr size_t kMaxRecordSize =
    kTransactionHeaderSize + 2 * (kMaxRecordedParcel + kMaxRecordedObjects * kObjectSize);
// A reader refuses a header that claims more than this (and skips what it does not know).
inline constexpr size_t kMaxFileHeaderSize = 4096;

enum RecordType : uint8_t { kTransaction = 1, kLost = 2 };
enum Direction : uint8_t { kSent = 1, kReceived = 2 };
enum ObjectKind : uint32_t { kLocalObject = 1, kRemoteObject = 2 };
inline constexpr uint8_t kHasReplyBit = 1;
inline constexpr uint8_t kTruncatedBit = 2;

struct FileHeader {
  uint32_t version = kVersion;
  int32_t pid = 0;
  uint32_t uid = 0;
  uint64_t startNs = 0;
};

struct RecordedObject {
  uint32_t offset = 0;
  uint32_t kind = kLocalObject;
  uint64_t id = 0;
};

// What a transaction header holds, apart from the parcels.
struct TransactionInfo {
  Direction direction = kSent;
  bool hasReply = false;
  bool truncated = false;
  uint64_t startNs = 0;
  uint64_t durationNs = 0;
  int32_t peerPid = 0;
  uint32_t peerUid = 0;
  uint64_t target = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  int32_t status = 0;
  uint32_t thread = 0;
};

// A parcel as the recorder hands it over: borrowed, not copied.
struct ParcelView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  const RecordedObject* objects = nullptr;
  size_t objectCount = 0;
};

struct RecordedParcel {
  std::vector<uint8_t> data;
  std::vector<RecordedObject> objects;
};

struct TransactionRecord {
  TransactionInfo info;
  RecordedParcel request;
  RecordedParcel reply;  // empty for a one-way call and for a failed one
};

void appendFileHeader(const FileHeader& header, std::vector<uint8_t>* out);
// Cuts a parcel longer than kMaxRecordedParcel (or with more than kMaxRecordedObjects objects,
// or objects past the cut) and then sets info.truncated. `reply` is ignored without hasReply.
void appendTransaction(const TransactionInfo& info, const ParcelView& request,
                       const ParcelView& reply, std::vector<uint8_t>* out);
void appendLost(uint64_t count, std::vector<uint8_t>* out);

enum class DecodeResult {
  kOk,
  kNeedMore,   // the bytes end inside the header or record: feed more, or the input is cut short
  kMalformed,  // not a recording, or broken at this point; the reason says how
};

// `size` bytes at `data`; *consumed is the header's size on kOk.
DecodeResult decodeFileHeader(const uint8_t* data, size_t size, FileHeader* header,
                              size_t* consumed, std::string* reason);

struct Entry {
  RecordType type = kTransaction;
  TransactionRecord transaction;  // for kTransaction
  uint64_t lost = 0;              // for kLost
};

// One record from the front of `size` bytes. Checks every size against the limits above and
// against the record's own size before it copies anything; *consumed is the record's size.
DecodeResult decodeRecord(const uint8_t* data, size_t size, Entry* entry, size_t* consumed,
                          std::string* reason);

// Decodes a recording that arrives in pieces (a file read in chunks, a live stream): feed bytes,
// then take entries until kNeedMore. Holds at most one record's worth of bytes beyond what it is
// fed in one piece. After kMalformed it stays broken.
class StreamDecoder {
 public:
  void feed(const uint8_t* data, size_t size);
  // One entry per kOk; the file header is read (and kept in header()) on the way to the first.
  DecodeResult next(Entry* entry);
  bool haveHeader() const { return haveHeader_; }
  const FileHeader& header() const { return header_; }
  const std::string& reason() const { return reason_; }
  // Bytes fed but not yet decoded (non-zero at the end of the input: it was cut short).
  size_t pending() const { return buffer_.size() - begin_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  bool haveHeader_ = false;
  bool broken_ = false;
  FileHeader header_;
  std::string reason_;
};

}  // namespace binder_host::recording
