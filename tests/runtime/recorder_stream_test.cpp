// What the recorder holds for a stream that another process reads: the ring of fixed size, and
// the stream over it that drops what does not fit and tells the reader how much, over a socket
// pair whose far end this test reads (or does not).
#include "recorder_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <random>
#include <vector>

#include "recorder_ring.h"
#include "recorder_samples.h"

namespace {

using namespace binder_host::recording;
using namespace recorder_samples;
using binder_host::transport::UniqueFd;

// Random pushes and reads against a deque: the ring gives back what it took, in order, across
// its wrap, and refuses whole what does not fit.
TEST(ByteRingTest, GivesBackWhatItTookAcrossTheWrap) {
  constexpr size_t kCapacity = 1000;
  ByteRing ring;
  ASSERT_TRUE(ring.allocate(kCapacity));
  std::deque<uint8_t> model;
  std::mt19937 random(7);
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 2 == 0) {
      Bytes data(random() % 300);
      for (uint8_t& byte : data) byte = next++;
      const bool fits = data.size() <= kCapacity - model.size();
      ASSERT_EQ(ring.push(data.data(), data.size()), fits) << "step " << step;
      if (fits) model.insert(model.end(), data.begin(), data.end());
    } else {
      iovec pieces[2];
      const int count = ring.front(pieces);
      Bytes front;
      for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(pieces[i].iov_base);
        front.insert(front.end(), p, p + pieces[i].iov_len);
      }
      ASSERT_EQ(front, Bytes(model.begin(), model.end())) << "step " << step;
      const size_t taken = model.empty() ? 0 : random() % (model.size() + 1);
      ring.consume(taken);
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    ASSERT_EQ(ring.size(), model.size());
  }
}

// Appends what the reader can take now (its end does not block) to `received`.
void drain(int fd, Bytes* received) {
  Bytes chunk(1 << 16);
  ssize_t n;
  while ((n = ::read(fd, chunk.data(), chunk.size())) > 0) {
    received->insert(received->end(), chunk.begin(), chunk.begin() + n);
  }
}

class RecordStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    reader_.reset(fds[1]);
    ASSERT_TRUE(stream_.open(UniqueFd(fds[0]), 42, kBudget, FileHeader{}));
  }

  static constexpr size_t kBudget = 1000;
  static constexpr size_t kPayload = 100 - kTransactionHeaderSize;  // records of 100 bytes
  UniqueFd reader_;
  RecordStream stream_;
};

// Past its budget a stream drops records, and the next thing the reader gets after them says
// how many: those it dropped itself, and those the recorder lost before any stream saw them.
TEST_F(RecordStreamTest, ReaderIsToldExactlyWhatItMissed) {
  // The header (32 bytes) and nine records fill 932 of the 1000 bytes; the rest do not fit.
  for (uint32_t i = 0; i < 20; ++i) stream_.deliver(recordOf(i, kPayload).data(), 100);
  stream_.noteLost(5);
  const ABinderHost_RecordingStreamFigures figures = stream_.figures();
  EXPECT_EQ(figures.pid, 42);
  EXPECT_EQ(figures.records, 9u);
  EXPECT_EQ(figures.dropped, 11u);
  // No note yet: there is room for one, but not for one and a record, and records come first.
  EXPECT_EQ(figures.waitingBytes, 932u);

  // Drained, with no record after: the note goes on its own.
  stream_.flush();
  EXPECT_FALSE(stream_.waiting());
  stream_.deliver(recordOf(20, kPayload).data(), 100);
  stream_.flush();
  Bytes received;
  drain(reader_.get(), &received);
  const Decoded got = decode(received);
  EXPECT_EQ(got.entries, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, -16, 20}));
  EXPECT_TRUE(got.whole);
}

// Many times round the ring, in records of several sizes, the reader taking all each time:
// nothing lost, nothing torn.
TEST_F(RecordStreamTest, RecordsCrossTheRingsWrapWhole) {
  Bytes received;
  std::vector<int64_t> expected;
  for (uint32_t i = 0; i < 300; ++i) {
    stream_.deliver(recordOf(i, kPayload + i % 7).data(), 100 + i % 7);
    expected.push_back(i);
    if (i % 3 == 2) {
      stream_.flush();
      drain(reader_.get(), &received);
    }
  }
  const Decoded got = decode(received);
  EXPECT_EQ(got.entries, expected);
  EXPECT_TRUE(got.whole);
  EXPECT_EQ(stream_.figures().dropped, 0u);
}

// A reader that leaves breaks the stream off; nothing is written to it any more.
TEST_F(RecordStreamTest, ReaderThatLeavesBreaksItOff) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer thread blocks it; this test's thread does not
  reader_.reset();
  stream_.deliver(recordOf(0, kPayload).data(), 100);
  stream_.flush();
  EXPECT_TRUE(stream_.broken());
  stream_.deliver(recordOf(1, kPayload).data(), 100);
  EXPECT_EQ(stream_.figures().records, 1u);
}

}  // namespace
