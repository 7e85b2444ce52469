// The frame decoder: what it accepts, what each malformed frame gives, and sweeps of
// truncations and bit flips that must never read past the bytes or accept an unsafe frame.
#include "transport/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace binder_host::transport {
namespace {

// Runs the frame encoder and decoder against each other. Small factories each build one valid
// frame as editable parts, and the tests encode these, as they are or after a single edit, and
// pass the bytes to decodeFrame through a copy of the exact size. Valid frames must come back with
// the same fields, an edited one must give its particular error, and a shortened one must count as
// truncated. A frame with one flipped bit must be refused or stay within its limits. Every factory
// call returns fresh parts, so an edit cannot leak into another case.
struct Parts {
  FrameHeader header;
  std::vector<uint8_t> data;
  std::vector<WireObject> objects;

  // The edited parts as bytes: the sizes follow what the parts hold.
  std::vector<uint8_t> bytes() const {
    // The two counts are overwritten on a copy, and the other fields are passed on as the case set
    // them. A case that cuts the data to 4 bytes therefore announces 4, and is refused for
    // breaking a rule of its kind, not for a size that disagrees with the body.
    FrameHeader h = header;
    h.dataSize = static_cast<uint32_t>(data.size());
    h.objectCount = static_cast<uint32_t>(objects.size());
    return encodeFrame(h, data.data(), objects.data());
  }
};

// The root has offset 0 although there is no data: in a hello the object does not name a slot in
// the payload, so the slot check in the bit flip sweep leaves this kind out.
Parts hello() {
  return {helloHeader(true), {}, {{0, kSenderObject, 1}}};
}
Parts transaction() {
  // The object at offset 32 has its slot in the last 8 of the 40 bytes, so it sits right at the
  // limit. Offset 33 is the first that no longer fits, and a malformed case uses it.
  return {transactionHeader(5, 7, 0, 40, 3, false),
          std::vector<uint8_t>(40, 0xab),
          {{0, kSenderObject, 3}, {24, kReceiverObject, 9}, {32, kSenderObject, 4}}};
}
Parts reply() {
  return {replyHeader(0, 12, 0), std::vector<uint8_t>(12, 1), {}};
}
// A reply with a non-zero status is valid only without data; a malformed case adds 4 bytes to this
// one and expects a refusal.
Parts failedReply() {
  return {replyHeader(-32, 0, 0), {}, {}};
}
Parts release() {
  // encodeRelease returns a whole frame. Its header is cut off here because bytes() puts one in
  // front again, which leaves the two entries as data that the cases can edit.
  const std::vector<uint8_t> bytes = encodeRelease({{3, 2, 0}, {4, 1, 5}});
  return {
      releaseHeader(2), std::vector<uint8_t>(bytes.begin() + sizeof(FrameHeader), bytes.end()), {}};
}
Parts channel() {
  return {channelHeader(), {}, {}};
}
Parts onewayDone() {
  return {onewayDoneHeader(4096), {}, {}};
}
Parts tokenHello() {
  return {helloHeader(true, true),
          std::vector<uint8_t>(kSessionTokenSize, 0x5c),
          {{0, kSenderObject, 1}}};
}
// This join has no token, while a join of a channel must have one. The malformed cases give each
// the other's form and expect both to be refused.
Parts newSessionJoin() {
  return {joinHeader(kJoinNewSession), {}, {}};
}
Parts channelJoin() {
  return {joinHeader(kJoinClientCalls), std::vector<uint8_t>(kSessionTokenSize, 0x33), {}};
}
Parts channelRequest() {
  return {channelRequestHeader(), {}, {}};
}
Parts keepalive() {
  return {keepaliveHeader(false), {}, {}};
}
// The table holds functions, not finished parts, so each use builds its own frame. The truncation
// and bit flip sweeps cover just what is listed here, so a new kind of frame has to be added to be
// swept.
constexpr Parts (*kEveryKind[])() = {hello,       transaction,    reply,      release,
                                     channel,     onewayDone,     tokenHello, newSessionJoin,
                                     channelJoin, channelRequest, keepalive};

// Decodes from a heap copy of exactly the given size, so a read past it is caught by ASan.
DecodeError decode(const std::vector<uint8_t>& bytes, Frame* frame, size_t* consumed) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes. The truncation sweep gets here with an empty input at its first step.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  // The copy is freed on return, so callers check the header, objects and releases but do not
  // touch frame->data.
  return decodeFrame(copy.get(), bytes.size(), frame, consumed);
}

TEST(FrameTest, ValidFramesDecode) {
  const struct {
    const char* name;
    Parts parts;
  } cases[] = {{"hello", hello()},
               {"transaction", transaction()},
               {"reply", reply()},
               {"failed reply", failedReply()},
               {"release", release()},
               {"channel", channel()},
               {"one-way done", onewayDone()},
               {"hello with a session token", tokenHello()},
               {"join of a new session", newSessionJoin()},
               {"join of a channel", channelJoin()},
               {"join of a server's channel",
                {joinHeader(kJoinServerCalls), std::vector<uint8_t>(kSessionTokenSize, 1), {}}},
               {"channel request", channelRequest()},
               {"keepalive", keepalive()},
               {"keepalive answer", {keepaliveHeader(true), {}, {}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.parts.bytes();
    bytes.push_back(0xee);  // the start of a next frame is left alone
    Frame frame;
    size_t consumed = 0;
    ASSERT_EQ(decode(bytes, &frame, &consumed), DecodeError::kNone);
    // The added 0xee byte is not part of the frame, so consumed must be one less than the input.
    EXPECT_EQ(consumed, bytes.size() - 1);
    EXPECT_EQ(frame.header.kind, c.parts.header.kind);
    EXPECT_EQ(frame.header.dataSize, c.parts.data.size());
    // Release entries come out in releases, not in objects. Checking the second entry, {4, 1, 5},
    // shows that the decoder steps correctly past the first.
    if (frame.header.kind == kRelease) {
      ASSERT_EQ(frame.releases.size(), 2u);
      EXPECT_EQ(frame.releases[1].id, 4u);
      EXPECT_EQ(frame.releases[1].returned, 5u);
    } else {
      ASSERT_EQ(frame.objects.size(), c.parts.objects.size());
      for (size_t i = 0; i < frame.objects.size(); ++i) {
        EXPECT_EQ(frame.objects[i].offset, c.parts.objects[i].offset);
        EXPECT_EQ(frame.objects[i].id, c.parts.objects[i].id);
      }
    }
  }
}

TEST(FrameTest, MalformedFramesGiveTheirError) {
  using Edit = std::function<void(Parts&)>;
  // Each case starts from a valid frame and makes one change, so the expected error can only come
  // from that change. The release edits depend on the entry layout: the id is in the first 8 bytes
  // and the count in the next 4.
  const struct {
    const char* name;
    Parts (*base)();
    Edit edit;
    DecodeError expected;
  } cases[] = {
      {"bad magic", transaction, [](Parts& p) { p.header.magic ^= 1; }, DecodeError::kBadMagic},
      {"kind 0", transaction, [](Parts& p) { p.header.kind = 0; }, DecodeError::kBadKind},
      {"kind 10", transaction, [](Parts& p) { p.header.kind = 10; }, DecodeError::kBadKind},
      {"kind 255", transaction, [](Parts& p) { p.header.kind = 255; }, DecodeError::kBadKind},
      {"reserved set", transaction, [](Parts& p) { p.header.reserved = 1; },
       DecodeError::kBadHeader},
      {"transaction to id 0", transaction, [](Parts& p) { p.header.target = 0; },
       DecodeError::kBadHeader},
      {"two descriptors", transaction, [](Parts& p) { p.header.fdCount = 2; },
       DecodeError::kBadHeader},
      {"object id 0", transaction, [](Parts& p) { p.objects[1].id = 0; }, DecodeError::kBadObject},
      {"object kind 3", transaction, [](Parts& p) { p.objects[0].kind = 3; },
       DecodeError::kBadObject},
      {"object slot past the data", transaction, [](Parts& p) { p.objects[2].offset = 33; },
       DecodeError::kBadObject},
      {"object far past the data", transaction, [](Parts& p) { p.objects[0].offset = 0xffffffff; },
       DecodeError::kBadObject},
      {"object in data shorter than a slot", transaction,
       [](Parts& p) {
         // The object that stays has offset 0, so only the length is wrong: 4 bytes cannot hold a
         // slot of 8. A check that subtracted the slot size from the data size in unsigned
         // arithmetic would wrap here and let it through.
         p.data.resize(4);
         p.objects.resize(1);
       },
       DecodeError::kBadObject},
      {"hello with data", hello, [](Parts& p) { p.data.resize(4); }, DecodeError::kBadHeader},
      {"hello with a short token", tokenHello, [](Parts& p) { p.data.resize(15); },
       DecodeError::kBadHeader},
      {"hello with a long token", tokenHello, [](Parts& p) { p.data.resize(17); },
       DecodeError::kBadHeader},
      {"join of another version", channelJoin, [](Parts& p) { p.header.code = 1; },
       DecodeError::kBadHeader},
      {"join for an unknown use", channelJoin, [](Parts& p) { p.header.flags = 3; },
       DecodeError::kBadHeader},
      {"join of a channel without a token", channelJoin, [](Parts& p) { p.data.clear(); },
       DecodeError::kBadHeader},
      {"join of a new session with a token", newSessionJoin,
       [](Parts& p) { p.data.resize(kSessionTokenSize); }, DecodeError::kBadHeader},
      {"join with a root", channelJoin,
       [](Parts& p) {
         // This object would be well formed in a hello. It is the kind of frame that rules it out,
         // hence a header error and not an object error.
         p.objects = {{0, kSenderObject, 1}};
       },
       DecodeError::kBadHeader},
      {"join with a target", channelJoin, [](Parts& p) { p.header.target = 1; },
       DecodeError::kBadHeader},
      {"join with a descriptor", newSessionJoin, [](Parts& p) { p.header.fdCount = 1; },
       DecodeError::kBadHeader},
      {"channel request with data", channelRequest, [](Parts& p) { p.data.resize(4); },
       DecodeError::kBadHeader},
      {"channel request with a code", channelRequest, [](Parts& p) { p.header.code = 1; },
       DecodeError::kBadHeader},
      {"channel request with flags", channelRequest, [](Parts& p) { p.header.flags = 1; },
       DecodeError::kBadHeader},
      {"keepalive with unknown flags", keepalive, [](Parts& p) { p.header.flags = 2; },
       DecodeError::kBadHeader},
      {"keepalive with data", keepalive, [](Parts& p) { p.data.resize(1); },
       DecodeError::kBadHeader},
      {"hello with two roots", hello, [](Parts& p) { p.objects.push_back(p.objects[0]); },
       DecodeError::kBadHeader},
      {"hello root not the sender's", hello, [](Parts& p) { p.objects[0].kind = kReceiverObject; },
       DecodeError::kBadObject},
      {"hello root at an offset", hello, [](Parts& p) { p.objects[0].offset = 8; },
       DecodeError::kBadObject},
      {"hello unknown flag", hello, [](Parts& p) { p.header.flags = 2; }, DecodeError::kBadHeader},
      {"hello with a descriptor", hello, [](Parts& p) { p.header.fdCount = 1; },
       DecodeError::kBadHeader},
      {"failed reply with data", failedReply, [](Parts& p) { p.data.resize(4); },
       DecodeError::kBadHeader},
      {"reply with a target", reply, [](Parts& p) { p.header.target = 1; },
       DecodeError::kBadHeader},
      {"reply with flags", reply, [](Parts& p) { p.header.flags = 1; }, DecodeError::kBadHeader},
      {"release of part of an entry", release, [](Parts& p) { p.data.resize(20); },
       DecodeError::kBadRelease},
      {"empty release", release, [](Parts& p) { p.data.clear(); }, DecodeError::kBadRelease},
      {"release of id 0", release, [](Parts& p) { std::memset(p.data.data(), 0, 8); },
       DecodeError::kBadRelease},
      {"release of count 0", release, [](Parts& p) { std::memset(p.data.data() + 8, 0, 4); },
       DecodeError::kBadRelease},
      {"release with objects", release,
       [](Parts& p) {
         p.objects = {{0, kSenderObject, 1}};
       },
       DecodeError::kBadHeader},
      {"channel without its socket", channel, [](Parts& p) { p.header.fdCount = 0; },
       DecodeError::kBadHeader},
      {"channel with data", channel, [](Parts& p) { p.data.resize(4); }, DecodeError::kBadHeader},
      {"one-way done of nothing", onewayDone, [](Parts& p) { p.header.code = 0; },
       DecodeError::kBadHeader},
      {"one-way done with a target", onewayDone, [](Parts& p) { p.header.target = 1; },
       DecodeError::kBadHeader},
      {"one-way done with data", onewayDone, [](Parts& p) { p.data.resize(8); },
       DecodeError::kBadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = c.base();
    c.edit(parts);
    Frame frame;
    size_t consumed = 0;
    // The message after the check is evaluated only on failure, so the second decode, which names
    // the error actually given, costs nothing when the case passes.
    EXPECT_EQ(decode(parts.bytes(), &frame, &consumed), c.expected)
        << decodeErrorName(decode(parts.bytes(), &frame, &consumed));
  }
}

TEST(FrameTest, SizesAreCheckedBeforeTheBody) {
  FrameHeader h = transaction().header;
  // Both limits are inclusive and may be reached together, and the body is then exactly
  // kMaxBodySize. One more on either count must be refused from the header alone.
  h.dataSize = kMaxDataSize;
  h.objectCount = kMaxObjects;
  EXPECT_EQ(checkHeader(h), DecodeError::kNone);
  EXPECT_EQ(bodySize(h), kMaxBodySize);
  h.dataSize = kMaxDataSize + 1;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);
  h.dataSize = 0xffffffff;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);
  // The data size goes back to 0 so that the object count is the only thing over its limit.
  h.dataSize = 0;
  h.objectCount = kMaxObjects + 1;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);

  // A header that announces more than is there is truncated, not read.
  h.objectCount = 0;
  h.dataSize = kMaxDataSize;
  Frame frame;
  size_t consumed = 0;
  // An empty frame is encoded first and its header then overwritten, so no body of the maximum
  // size has to be built. Only 100 bytes follow a header that announces kMaxDataSize.
  std::vector<uint8_t> bytes = encodeFrame(transactionHeader(5, 7, 0, 0, 0, false));
  std::memcpy(bytes.data(), &h, sizeof h);
  bytes.resize(bytes.size() + 100);
  EXPECT_EQ(decode(bytes, &frame, &consumed), DecodeError::kTruncated);
}

TEST(FrameTest, EveryTruncationIsRefused) {
  for (Parts (*make)() : kEveryKind) {
    const std::vector<uint8_t> bytes = make().bytes();
    // The loop stops one byte short of the whole frame, which would decode. It covers cuts inside
    // the header as well as in the body, and starts with no bytes at all.
    for (size_t n = 0; n < bytes.size(); ++n) {
      SCOPED_TRACE(n);
      Frame frame;
      size_t consumed = 0;
      EXPECT_EQ(decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), &frame, &consumed),
                DecodeError::kTruncated);
    }
  }
}

// Whatever a single flipped bit does, an accepted frame stays inside its bytes and limits.
TEST(FrameTest, BitFlipsNeverYieldAnUnsafeFrame) {
  for (Parts (*make)() : kEveryKind) {
    const std::vector<uint8_t> original = make().bytes();
    for (size_t bit = 0; bit < original.size() * 8; ++bit) {
      std::vector<uint8_t> bytes = original;
      // Bits are counted from the lowest of each byte: bit 13 is in byte 1, with mask 0x20.
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      Frame frame;
      size_t consumed = 0;
      // A refusal is a good outcome here, whatever the error. Flips inside plain payload bytes can
      // still be accepted, and those frames go on to the checks below.
      if (decode(bytes, &frame, &consumed) != DecodeError::kNone) continue;
      SCOPED_TRACE(bit);
      // Not an equality, since a flip can make the announced size smaller, such as 12 to 8 in the
      // reply, and the frame then ends before the bytes do.
      EXPECT_LE(consumed, bytes.size());
      EXPECT_LE(frame.header.dataSize, kMaxDataSize);
      for (const WireObject& o : frame.objects) {
        EXPECT_NE(o.id, 0u);
        if (frame.header.kind != kHello) {
          // The sum is taken in 64 bits: in 32 bits an offset of 0xffffffff plus a slot of 8 would
          // wrap to 7 and look valid.
          EXPECT_LE(uint64_t{o.offset} + kBinderSlotSize, frame.header.dataSize);
        }
      }
    }
  }
}

}  // namespace
}  // namespace binder_host::transport
