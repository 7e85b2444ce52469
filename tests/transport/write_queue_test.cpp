// The primary stream's write queue over a real socket pair: a lone frame leaves with the send
// that queued it, a burst leaves whole and in order through the writer thread, descriptors keep
// their place, a peer that reads nothing never holds a sender, and a broken stream is reported
// once.
#include "transport/write_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "transport/frame_reader.h"
#include "transport/unix_link.h"

namespace binder_host::transport {
namespace {

// Both ends of one connected socket pair, each owned by a UnixStream. The tests declare it before
// the WriteQueue, so the queue is destroyed first and never outlives the stream it refers to.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    sender = std::make_unique<UnixStream>(UniqueFd(fds[0]));
    receiver = std::make_unique<UnixStream>(UniqueFd(fds[1]));
  }
  // Held by pointer so that a test can drop one end early, as the broken stream test does with the
  // receiver.
  std::unique_ptr<UnixStream> sender;
  std::unique_ptr<UnixStream> receiver;
};

// The number travels in the header's code field, where the tests read it back. dataSize must match
// the payload given to send().
FrameHeader numbered(uint32_t n, size_t dataSize) {
  return transactionHeader(1, n, FLAG_ONEWAY, dataSize, 0, false);
}

// A zero timeout makes poll() answer at once, so this sees just what has already arrived.
bool readableNow(const UnixStream& stream) {
  pollfd p{stream.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(WriteQueueTest, ALoneFrameIsInTheSocketWhenSendReturns) {
  Pair pair;
  WriteQueue queue(*pair.sender, nullptr);
  FrameReader reader(4096);
  Frame frame;
  for (uint32_t n = 0; n < 3; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // no burst
    ASSERT_EQ(queue.send(numbered(n, 0)), STATUS_OK);
    // Checked before reader.next(), which might otherwise wait for a late frame and hide the
    // delay.
    EXPECT_TRUE(readableNow(*pair.receiver));
    ASSERT_EQ(reader.next(*pair.receiver, &frame), FrameReader::Result::kFrame);
    EXPECT_EQ(frame.header.code, n);
  }
}

TEST(WriteQueueTest, BurstsFromSeveralThreadsArriveWholeAndInEachSendersOrder) {
  Pair pair;
  WriteQueue queue(*pair.sender, nullptr);
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kFrames = 20000;  // far more than the socket holds
  const std::vector<uint8_t> data(100, 0xab);
  std::vector<std::thread> senders;
  for (uint32_t t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (uint32_t i = 0; i < kFrames; ++i) {
        // The top byte of the code holds the thread and the low 24 bits the frame: thread 2, frame
        // 5 is 0x02000005. kFrames must stay below 2^24 or the two would mix.
        ASSERT_EQ(queue.send(numbered(t << 24 | i, data.size()), data.data()), STATUS_OK);
      }
    });
  }
  for (std::thread& t : senders) t.join();  // none waits for the reader below

  FrameReader reader(4096);
  Frame frame;
  std::vector<uint32_t> next(kThreads, 0);
  for (uint32_t got = 0; got < kThreads * kFrames; ++got) {
    // Each frame gets a fresh ten seconds, so a lost one fails the test instead of hanging it.
    ASSERT_EQ(
        reader.next(*pair.receiver, &frame, nullptr, Deadline::after(std::chrono::seconds(10))),
        FrameReader::Result::kFrame);
    const uint32_t sender = frame.header.code >> 24;
    ASSERT_LT(sender, kThreads);
    // Senders may interleave freely, but each one's numbers must run from 0 without a gap or
    // repeat.
    ASSERT_EQ(frame.header.code & 0xffffff, next[sender]++);
    ASSERT_EQ(frame.header.dataSize, data.size());
    ASSERT_EQ(std::vector<uint8_t>(frame.data, frame.data + data.size()), data);
  }
}

TEST(WriteQueueTest, DescriptorsInABurstArriveNoLaterThanTheirFrames) {
  Pair pair;
  WriteQueue queue(*pair.sender, nullptr);
  constexpr int kOffers = 40;
  for (int i = 0; i < kOffers; ++i) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ::close(sv[1]);
    // The queue takes ownership of sv[0]. Its other end is already closed, since just the
    // descriptor's arrival matters here.
    ASSERT_EQ(queue.send(channelHeader(), nullptr, nullptr, UniqueFd(sv[0])), STATUS_OK);
    ASSERT_EQ(queue.send(numbered(static_cast<uint32_t>(i), 0)), STATUS_OK);
  }
  FrameReader reader(4096);
  Frame frame;
  int offers = 0;
  for (int got = 0; got < 2 * kOffers; ++got) {
    ASSERT_EQ(
        reader.next(*pair.receiver, &frame, nullptr, Deadline::after(std::chrono::seconds(10))),
        FrameReader::Result::kFrame);
    if (frame.header.kind == kChannel) {
      ++offers;
      // Taken right after its frame is returned: a descriptor may come early, but one that came
      // later would be missing here.
      EXPECT_TRUE(reader.takeFd().valid()) << "offer " << offers;
    }
  }
  EXPECT_EQ(offers, kOffers);
  EXPECT_EQ(reader.pendingFds(), 0u);
}

TEST(WriteQueueTest, APeerThatReadsNothingHoldsNoSenderAndShutdownEndsTheWriter) {
  Pair pair;
  WriteQueue queue(*pair.sender, nullptr);
  const std::vector<uint8_t> data(64 << 10, 1);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) {  // 4 MiB: the socket is full long before
    ASSERT_EQ(queue.send(numbered(static_cast<uint32_t>(i), data.size()), data.data()), STATUS_OK);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer waits for room
  // The shutdown comes before join() so that a writer waiting for room, which this peer never
  // makes, is released first.
  pair.sender->shutdown();                                     // as a session ends
  queue.close();
  queue.join();
  EXPECT_EQ(queue.send(numbered(0, 0)), STATUS_DEAD_OBJECT);
}

TEST(WriteQueueTest, ABrokenStreamIsReportedOnceAndLaterSendsFail) {
  Pair pair;
  // Atomic because the callback may run on another thread than the test's.
  std::atomic<int> broken{0};
  WriteQueue queue(*pair.sender, [&] { ++broken; });
  pair.receiver.reset();  // the peer is gone
  binder_status_t status = STATUS_OK;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A send may still succeed before the break is noticed, so the loop retries for up to ten
  // seconds.
  while (status == STATUS_OK && std::chrono::steady_clock::now() < until) {
    status = queue.send(numbered(0, 0));
    if (status == STATUS_OK) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(status, STATUS_DEAD_OBJECT);
  EXPECT_EQ(queue.send(numbered(1, 0)), STATUS_DEAD_OBJECT);
  // Still one after a second failed send.
  EXPECT_EQ(broken.load(), 1);
}

}  // namespace
}  // namespace binder_host::transport
