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

std::vector<uint8_t> bytesOf(const FrameHeader& header, const std::vector<uint8_t>& data,
                             const std::vector<WireObject>& objects) {
  const size_t objectBytes = objects.size() * sizeof(WireObject);
  std::vector<uint8_t> out(sizeof header + data.size() + objectBytes);
  std::memcpy(out.data(), &header, sizeof header);
  if (!data.empty()) std::memcpy(out.data() + sizeof header, data.data(), data.size());
  if (objectBytes != 0) {
    std::memcpy(out.data() + sizeof header + data.size(), objects.data(), objectBytes);
  }
  return out;
}

struct Parts {
  FrameHeader header;
  std::vector<uint8_t> data;
  std::vector<WireObject> objects;

  std::vector<uint8_t> bytes() const {
    FrameHeader h = header;
    h.dataSize = static_cast<uint32_t>(data.size());
    h.objectCount = static_cast<uint32_t>(objects.size());
    return bytesOf(h, data, objects);
  }
};

Parts hello() {
  return {{kFrameMagic, kHello, 0, 0, kProtocolVersion, 0, 0, 0, 0}, {}, {{0, kSenderObject, 1}}};
}
Parts transaction() {
  return {{kFrameMagic, kTransaction, 0, 0, 7, 0, 0, 0, 5},
          std::vector<uint8_t>(40, 0xab),
          {{0, kSenderObject, 3}, {24, kReceiverObject, 9}, {32, kSenderObject, 4}}};
}
Parts reply() {
  return {{kFrameMagic, kReply, 0, 0, 0, 0, 0, 0, 0}, std::vector<uint8_t>(12, 1), {}};
}
Parts failedReply() {
  return {{kFrameMagic, kReply, 0, 0, static_cast<uint32_t>(-32), 0, 0, 0, 0}, {}, {}};
}
Parts release() {
  const WireRelease r[2] = {{3, 2, 0}, {4, 1, 5}};
  std::vector<uint8_t> data(sizeof r);
  std::memcpy(data.data(), r, sizeof r);
  return {{kFrameMagic, kRelease, 0, 0, 0, 0, 0, 0, 0}, data, {}};
}
Parts channel() {
  return {{kFrameMagic, kChannel, 1, 0, 0, 0, 0, 0, 0}, {}, {}};
}

// Decodes from a heap copy of exactly the given size, so a read past it is caught by ASan.
DecodeError decode(const std::vector<uint8_t>& bytes, Frame* frame, size_t* consumed) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return decodeFrame(copy.get(), bytes.size(), frame, consumed);
}

TEST(FrameTest, ValidFramesDecode) {
  const struct {
    const char* name;
    Parts parts;
  } cases[] = {{"hello", hello()},     {"transaction", transaction()},
               {"reply", reply()},     {"failed reply", failedReply()},
               {"release", release()}, {"channel", channel()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.parts.bytes();
    bytes.push_back(0xee);  // the start of a next frame is left alone
    Frame frame;
    size_t consumed = 0;
    ASSERT_EQ(decode(bytes, &frame, &consumed), DecodeError::kNone);
    EXPECT_EQ(consumed, bytes.size() - 1);
    EXPECT_EQ(frame.header.kind, c.parts.header.kind);
    EXPECT_EQ(frame.header.dataSize, c.parts.data.size());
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
  const struct {
    const char* name;
    Parts (*base)();
    Edit edit;
    DecodeError expected;
  } cases[] = {
      {"bad magic", transaction, [](Parts& p) { p.header.magic ^= 1; }, DecodeError::kBadMagic},
      {"kind 0", transaction, [](Parts& p) { p.header.kind = 0; }, DecodeError::kBadKind},
      {"kind 6", transaction, [](Parts& p) { p.header.kind = 6; }, DecodeError::kBadKind},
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
         p.data.resize(4);
         p.objects.resize(1);
       },
       DecodeError::kBadObject},
      {"hello with data", hello, [](Parts& p) { p.data.resize(4); }, DecodeError::kBadHeader},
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts = c.base();
    c.edit(parts);
    Frame frame;
    size_t consumed = 0;
    EXPECT_EQ(decode(parts.bytes(), &frame, &consumed), c.expected)
        << decodeErrorName(decode(parts.bytes(), &frame, &consumed));
  }
}

TEST(FrameTest, SizesAreCheckedBeforeTheBody) {
  FrameHeader h = transaction().header;
  h.dataSize = kMaxDataSize;
  h.objectCount = kMaxObjects;
  EXPECT_EQ(checkHeader(h), DecodeError::kNone);
  EXPECT_EQ(bodySize(h), kMaxBodySize);
  h.dataSize = kMaxDataSize + 1;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);
  h.dataSize = 0xffffffff;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);
  h.dataSize = 0;
  h.objectCount = kMaxObjects + 1;
  EXPECT_EQ(checkHeader(h), DecodeError::kTooLarge);

  // A header that announces more than is there is truncated, not read.
  h.objectCount = 0;
  h.dataSize = kMaxDataSize;
  Frame frame;
  size_t consumed = 0;
  EXPECT_EQ(decode(bytesOf(h, std::vector<uint8_t>(100), {}), &frame, &consumed),
            DecodeError::kTruncated);
}

TEST(FrameTest, EveryTruncationIsRefused) {
  for (Parts (*make)() : {hello, transaction, reply, release, channel}) {
    const std::vector<uint8_t> bytes = make().bytes();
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
  for (Parts (*make)() : {hello, transaction, reply, release, channel}) {
    const std::vector<uint8_t> original = make().bytes();
    for (size_t bit = 0; bit < original.size() * 8; ++bit) {
      std::vector<uint8_t> bytes = original;
      bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      Frame frame;
      size_t consumed = 0;
      if (decode(bytes, &frame, &consumed) != DecodeError::kNone) continue;
      SCOPED_TRACE(bit);
      EXPECT_LE(consumed, bytes.size());
      EXPECT_LE(frame.header.dataSize, kMaxDataSize);
      for (const WireObject& o : frame.objects) {
        EXPECT_NE(o.id, 0u);
        if (frame.header.kind != kHello) {
          EXPECT_LE(uint64_t{o.offset} + kBinderSlotSize, frame.header.dataSize);
        }
      }
    }
  }
}

}  // namespace
}  // namespace binder_host::transport
