// The bookkeeping of a gathered write that the socket takes in pieces: after every split, what is
// left is exactly the bytes not yet sent, in order, never behind an empty part.
#include "transport/iov_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace binder_host::transport {
namespace {

std::string leftOf(IovCursor& cursor) {
  std::string s;
  for (size_t i = 0; i < cursor.count(); ++i) {
    const iovec& part = cursor.parts()[i];
    if (i == 0) {
      EXPECT_NE(part.iov_len, 0u) << "an empty part is left in front";
    }
    s.append(static_cast<const char*>(part.iov_base), part.iov_len);
  }
  return s;
}

TEST(IovCursorTest, WhatIsLeftIsWhatWasNotSentAtEverySplit) {
  std::string a = "header--", b = "", c = "body", d = "", e = "tail!";
  const iovec iov[] = {{a.data(), a.size()},
                       {b.data(), 0},
                       {c.data(), c.size()},
                       {d.data(), 0},
                       {e.data(), e.size()}};
  const std::string whole = a + b + c + d + e;
  // Every way of sending the whole in two pieces, and one byte at a time.
  for (size_t first = 0; first <= whole.size(); ++first) {
    SCOPED_TRACE(first);
    IovCursor cursor;
    ASSERT_TRUE(cursor.start(iov, 5));
    EXPECT_EQ(leftOf(cursor), whole);
    cursor.advance(first);
    EXPECT_EQ(leftOf(cursor), whole.substr(first));
    EXPECT_EQ(cursor.done(), first == whole.size());
    cursor.advance(whole.size() - first);
    EXPECT_TRUE(cursor.done());
  }
  IovCursor bytes;
  ASSERT_TRUE(bytes.start(iov, 5));
  for (size_t sent = 1; sent <= whole.size(); ++sent) {
    bytes.advance(1);
    EXPECT_EQ(leftOf(bytes), whole.substr(sent));
  }
  EXPECT_TRUE(bytes.done());
  // The caller's parts are left as they were.
  EXPECT_EQ(iov[0].iov_base, a.data());
  EXPECT_EQ(iov[0].iov_len, a.size());
}

TEST(IovCursorTest, EmptyWritesAreDoneAndTooManyPartsRefused) {
  char byte = 'x';
  const std::vector<iovec> empties(3, iovec{&byte, 0});
  const std::vector<iovec> many(IovCursor::kMaxParts + 1, iovec{&byte, 1});
  const struct {
    const char* name;
    const iovec* iov;
    int count;
    bool started;
    bool done;
  } cases[] = {
      {"no parts", nullptr, 0, true, true},
      {"only empty parts", empties.data(), 3, true, true},
      {"the most parts", many.data(), IovCursor::kMaxParts, true, false},
      {"one part too many", many.data(), IovCursor::kMaxParts + 1, false, false},
      {"a negative count", many.data(), -1, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    IovCursor cursor;
    ASSERT_EQ(cursor.start(k.iov, k.count), k.started);
    if (k.started) {
      EXPECT_EQ(cursor.done(), k.done);
    }
  }
}

}  // namespace
}  // namespace binder_host::transport
