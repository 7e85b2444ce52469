// Writing and reading the traffic recording format (see recording_format.h for the layout).
#include "recording_format.h"

#include <algorithm>
#include <cstring>

namespace binder_host::recording {
namespace {

// Writes little-endian values into room that the caller has made.
class Writer {
 public:
  // Grows the vector once and keeps a raw pointer to the new tail. No write checks bounds, so
  // `size` must equal the sum of the writes that follow, and nothing else may resize `out` while
  // the Writer is in use.
  Writer(std::vector<uint8_t>* out, size_t size) {
    const size_t at = out->size();
    out->resize(at + size);
    p_ = out->data() + at;
  }
  void u8(uint8_t value) { *p_++ = value; }
  void u32(uint32_t value) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<uint8_t>(value >> (8 * i));
  }
  void u64(uint64_t value) {
    for (int i = 0; i < 8; ++i) *p_++ = static_cast<uint8_t>(value >> (8 * i));
  }
  void bytes(const uint8_t* data, size_t size) {
    // An empty parcel may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(p_, data, size);
    p_ += size;
  }

 private:
  uint8_t* p_;
};

uint32_t get32(const uint8_t* p) {
  uint32_t value = 0;
  // The cast comes before the shift because a uint8_t would promote to signed int, and a byte of
  // 0x80 or more shifted by 24 would reach the sign bit.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
  return value;
}
uint64_t get64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// The part of a parcel that is recorded: at most kMaxRecordedParcel bytes and the objects whose
// tag lies wholly inside them, at most kMaxRecordedObjects.
struct Cut {
  size_t size;
  size_t objectCount;
  bool truncated;
};

Cut cut(const ParcelView& parcel) {
  Cut c{std::min(parcel.size, kMaxRecordedParcel), 0, parcel.size > kMaxRecordedParcel};
  for (size_t i = 0; i < parcel.objectCount; ++i) {
    const RecordedObject& o = parcel.objects[i];
    // The offset is compared first because the subtraction is unsigned and would wrap. With c.size
    // 100, an object at 92 is kept (8 bytes left) and one at 93 is not.
    if (c.objectCount == kMaxRecordedObjects || o.offset > c.size || c.size - o.offset < 8) {
      c.truncated = true;
      // Stops at the first object that does not fit, so the kept objects are always a prefix of
      // the array and putParcel needs only their count.
      break;
    }
    ++c.objectCount;
  }
  return c;
}

// Writes the data bytes, then 16 bytes per kept object. Offsets need no adjustment, since cut()
// shortens the data only at its end.
void putParcel(const ParcelView& parcel, const Cut& c, Writer* w) {
  w->bytes(parcel.data, c.size);
  for (size_t i = 0; i < c.objectCount; ++i) {
    w->u32(parcel.objects[i].offset);
    w->u32(parcel.objects[i].kind);
    w->u64(parcel.objects[i].id);
  }
}

DecodeResult malformed(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return DecodeResult::kMalformed;
}

// Reads one parcel of `size` bytes and `count` objects at `p`, which the caller has checked to
// hold them. Each object's tag must lie inside the data, and its kind be known.
bool readParcel(const uint8_t* p, uint32_t size, uint32_t count, RecordedParcel* parcel,
                std::string* reason) {
  // The bytes are copied, so the parcel does not depend on the input buffer afterwards. assign()
  // and clear() also drop whatever an earlier record left in a reused parcel.
  parcel->data.assign(p, p + size);
  parcel->objects.clear();
  parcel->objects.reserve(count);
  const uint8_t* o = p + size;
  for (uint32_t i = 0; i < count; ++i, o += kObjectSize) {
    RecordedObject object{get32(o), get32(o + 4), get64(o + 8)};
    if (object.kind != kLocalObject && object.kind != kRemoteObject) {
      if (reason != nullptr) *reason = "object " + std::to_string(i) + " has an unknown kind";
      return false;
    }
    // The same bound that cut() applies when writing, so a record made by appendTransaction
    // passes. Testing the offset first keeps the unsigned subtraction from wrapping.
    if (object.offset > size || size - object.offset < 8) {
      if (reason != nullptr) *reason = "object " + std::to_string(i) + " lies outside the parcel";
      return false;
    }
    parcel->objects.push_back(object);
  }
  return true;
}

}  // namespace

// Stores the header's own size after the version, which tells decodeFileHeader where the first
// record begins.
void appendFileHeader(const FileHeader& header, std::vector<uint8_t>* out) {
  Writer w(out, kFileHeaderSize);
  w.bytes(kMagic, sizeof kMagic);
  w.u32(header.version);
  w.u32(kFileHeaderSize);
  w.u32(static_cast<uint32_t>(header.pid));
  w.u32(header.uid);
  w.u64(header.startNs);
}

// Cuts both parcels first, because the record starts with its total size and the Writer needs that
// size up front. The order of the writes fixes the byte offsets that decodeRecord reads, so the
// two must change together.
void appendTransaction(const TransactionInfo& info, const ParcelView& request,
                       const ParcelView& reply, std::vector<uint8_t>* out) {
  const Cut in = cut(request);
  // Without a reply the `reply` view is not looked at, and both reply counts are written as zero,
  // which decodeRecord insists on.
  const Cut back = info.hasReply ? cut(reply) : Cut{0, 0, false};
  // The fixed fields written below take 72 bytes. A 20-byte request with one object and no reply
  // therefore gives 72 + 20 + 16 = 108.
  const size_t total = kTransactionHeaderSize + in.size + in.objectCount * kObjectSize + back.size +
                       back.objectCount * kObjectSize;
  Writer w(out, total);
  w.u32(static_cast<uint32_t>(total));
  w.u8(kTransaction);
  w.u8(info.direction);
  const bool truncated = info.truncated || in.truncated || back.truncated;
  // The reply bit keeps an empty reply distinct from no reply at all, since both have zero sizes.
  w.u8(static_cast<uint8_t>((info.hasReply ? kHasReplyBit : 0) | (truncated ? kTruncatedBit : 0)));
  w.u8(0);
  w.u64(info.startNs);
  w.u64(info.durationNs);
  w.u32(static_cast<uint32_t>(info.peerPid));
  w.u32(info.peerUid);
  w.u64(info.target);
  w.u32(info.code);
  w.u32(info.flags);
  w.u32(static_cast<uint32_t>(info.status));
  w.u32(info.thread);
  w.u32(static_cast<uint32_t>(in.size));
  w.u32(static_cast<uint32_t>(in.objectCount));
  w.u32(static_cast<uint32_t>(back.size));
  w.u32(static_cast<uint32_t>(back.objectCount));
  putParcel(request, in, &w);
  if (info.hasReply) putParcel(reply, back, &w);
}

void appendLost(uint64_t count, std::vector<uint8_t>* out) {
  Writer w(out, kLostRecordSize);
  w.u32(kLostRecordSize);
  w.u8(kLost);
  // Three zero bytes fill the places of direction, bits and padding, so the count starts at offset
  // 8; the decoder rejects other values here.
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u64(count);
}

DecodeResult decodeFileHeader(const uint8_t* data, size_t size, FileHeader* header,
                              size_t* consumed, std::string* reason) {
  // Returns before memcmp, because an empty buffer may have a null data pointer.
  if (size == 0) return DecodeResult::kNeedMore;
  // Compares only the bytes that have arrived, so a wrong file is refused at its first differing
  // byte instead of after a full header.
  const size_t known = std::min(size, sizeof kMagic);
  if (std::memcmp(data, kMagic, known) != 0) {
    return malformed(reason, "not a traffic recording (no recording magic at the start)");
  }
  // Magic, version and header size fill the first 16 bytes; the size must be known before the rest
  // can be awaited.
  if (size < 16) return DecodeResult::kNeedMore;
  const uint32_t version = get32(data + 8);
  const uint32_t headerSize = get32(data + 12);
  if (version != kVersion) {
    return malformed(reason, "recording format version " + std::to_string(version) +
                                 " (this reader knows version " + std::to_string(kVersion) + ")");
  }
  // A header longer than the known fields is accepted and its extra bytes are skipped through
  // `consumed`. The upper limit bounds how much a caller has to buffer for a damaged size.
  if (headerSize < kFileHeaderSize || headerSize > kMaxFileHeaderSize) {
    return malformed(reason, "file header size " + std::to_string(headerSize) + " is impossible");
  }
  if (size < headerSize) return DecodeResult::kNeedMore;
  header->version = version;
  header->pid = static_cast<int32_t>(get32(data + 16));
  header->uid = get32(data + 20);
  header->startNs = get64(data + 24);
  *consumed = headerSize;
  return DecodeResult::kOk;
}

// Decodes one record from the start of `data`. `consumed` is set only on kOk, and kNeedMore leaves
// `entry` untouched, so the caller can retry from the same position with more bytes. After
// kMalformed the transaction in `entry` may be partly overwritten.
DecodeResult decodeRecord(const uint8_t* data, size_t size, Entry* entry, size_t* consumed,
                          std::string* reason) {
  // The total size and the type byte, which every record has, take five bytes.
  if (size < 5) return DecodeResult::kNeedMore;
  const uint32_t total = get32(data);
  const uint8_t type = data[4];
  if (type == kLost) {
    if (total != kLostRecordSize) return malformed(reason, "a lost-records note of wrong size");
    if (size < kLostRecordSize) return DecodeResult::kNeedMore;
    if (data[5] != 0 || data[6] != 0 || data[7] != 0) {
      return malformed(reason, "unknown bits in a lost-records note");
    }
    entry->type = kLost;
    entry->lost = get64(data + 8);
    *consumed = kLostRecordSize;
    return DecodeResult::kOk;
  }
  if (type != kTransaction) {
    return malformed(reason, "unknown record type " + std::to_string(type));
  }
  // Checked before waiting for more input, so an impossible size is reported at once rather than
  // awaited.
  if (total < kTransactionHeaderSize || total > kMaxRecordSize) {
    return malformed(reason, "record size " + std::to_string(total) + " is impossible");
  }
  if (size < kTransactionHeaderSize) return DecodeResult::kNeedMore;
  const uint8_t direction = data[5];
  const uint8_t bits = data[6];
  if (direction != kSent && direction != kReceived) {
    return malformed(reason, "unknown direction " + std::to_string(direction));
  }
  if ((bits & ~(kHasReplyBit | kTruncatedBit)) != 0 || data[7] != 0) {
    return malformed(reason, "unknown bits in a record header");
  }
  const uint32_t requestSize = get32(data + 56);
  const uint32_t requestObjects = get32(data + 60);
  const uint32_t replySize = get32(data + 64);
  const uint32_t replyObjects = get32(data + 68);
  const bool hasReply = (bits & kHasReplyBit) != 0;
  // These limits must precede the sum below, which relies on them.
  if (requestSize > kMaxRecordedParcel || replySize > kMaxRecordedParcel ||
      requestObjects > kMaxRecordedObjects || replyObjects > kMaxRecordedObjects) {
    return malformed(reason, "a parcel larger than a recording holds");
  }
  if (!hasReply && (replySize != 0 || replyObjects != 0)) {
    return malformed(reason, "a reply in a record of a call without one");
  }
  // Each term is bounded above, so the sum cannot wrap.
  const uint64_t expected = uint64_t{kTransactionHeaderSize} + requestSize +
                            uint64_t{requestObjects} * kObjectSize + replySize +
                            uint64_t{replyObjects} * kObjectSize;
  // The size is stored both as a total and through its parts. Requiring them to agree means that
  // once `total` bytes are present, readParcel stays inside the record.
  if (expected != total) {
    return malformed(reason, "record size " + std::to_string(total) +
                                 " does not match its parts (" + std::to_string(expected) + ")");
  }
  if (size < total) return DecodeResult::kNeedMore;

  TransactionRecord& t = entry->transaction;
  TransactionInfo& info = t.info;
  info.direction = static_cast<Direction>(direction);
  info.hasReply = hasReply;
  info.truncated = (bits & kTruncatedBit) != 0;
  info.startNs = get64(data + 8);
  info.durationNs = get64(data + 16);
  info.peerPid = static_cast<int32_t>(get32(data + 24));
  info.peerUid = get32(data + 28);
  info.target = get64(data + 32);
  info.code = get32(data + 40);
  info.flags = get32(data + 44);
  info.status = static_cast<int32_t>(get32(data + 48));
  info.thread = get32(data + 52);
  const uint8_t* p = data + kTransactionHeaderSize;
  std::string why;
  if (!readParcel(p, requestSize, requestObjects, &t.request, &why)) {
    return malformed(reason, "request: " + why);
  }
  p += requestSize + size_t{requestObjects} * kObjectSize;
  // Also runs for a call without a reply: both counts are then zero, which empties a reply left in
  // a reused entry.
  if (!readParcel(p, replySize, replyObjects, &t.reply, &why)) {
    return malformed(reason, "reply: " + why);
  }
  entry->type = kTransaction;
  *consumed = total;
  return DecodeResult::kOk;
}

// Copies the input, so the caller may reuse its buffer. Consumed bytes are dropped here and not in
// next(). Once the stream is broken, input is ignored.
void StreamDecoder::feed(const uint8_t* data, size_t size) {
  if (broken_ || size == 0) return;
  if (begin_ > 0 && begin_ == buffer_.size()) {
    buffer_.clear();
    begin_ = 0;
  } else if (begin_ > buffer_.size() / 2) {
    // Moves the unread tail only when more than half the buffer is consumed: with 100 bytes and
    // begin_ at 60, 40 bytes move; at 40 nothing does. Each move thus costs less than what was
    // consumed.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
    begin_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

// Returns one entry per call; call it until it gives kNeedMore, then feed more. An incomplete
// record leaves begin_ in place and is decoded again from its start.
DecodeResult StreamDecoder::next(Entry* entry) {
  if (broken_) return DecodeResult::kMalformed;
  const uint8_t* data = buffer_.data() + begin_;
  const size_t size = buffer_.size() - begin_;
  size_t consumed = 0;
  DecodeResult result;
  if (!haveHeader_) {
    result = decodeFileHeader(data, size, &header_, &consumed, &reason_);
    if (result == DecodeResult::kOk) {
      haveHeader_ = true;
      begin_ += consumed;
      // Goes straight on to the first record, as the header yields no entry. This recurses only
      // once, because haveHeader_ is now set.
      return next(entry);
    }
  } else {
    result = decodeRecord(data, size, entry, &consumed, &reason_);
    if (result == DecodeResult::kOk) begin_ += consumed;
  }
  if (result == DecodeResult::kMalformed) {
    // Permanent: after a malformed record there is no known place where the next one starts. Later
    // calls return kMalformed early and leave the first reason_ intact.
    broken_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    begin_ = 0;
  }
  return result;
}

}  // namespace binder_host::recording
