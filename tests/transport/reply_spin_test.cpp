// The reply spin's policy against a scripted stream, and the Unix stream's watch and deadlines
// over a real socket pair.
#include "transport/reply_spin.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "transport/unix_link.h"

namespace binder_host::transport {
namespace {

using std::chrono::microseconds;

// Answers readableWithin from a script and records the spins it was asked for.
class ScriptedStream final : public Stream {
 public:
  // Taken from the front, one for each spin. Once it is empty, readableWithin says false, so a
  // test scripts its hits and leaves out its misses.
  std::deque<bool> answers;
  std::vector<microseconds> asked;

  // These tests drive readableWithin alone, so the transfers simply report an error and leave
  // their output arguments untouched.
  IoResult write(const iovec*, int, const int*, size_t, Deadline) override {
    return IoResult::kError;
  }
  IoResult writeNow(const iovec*, int, const int*, size_t, size_t*) override {
    return IoResult::kError;
  }
  IoResult read(void*, size_t, size_t*, Ancillary*, Deadline) override { return IoResult::kError; }
  bool readableWithin(microseconds spin) override {
    asked.push_back(spin);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void shutdown() override {}
};

// A hit carries no penalty: all five calls must reach the stream with the full budget of 40
// microseconds, and no later call is set to be skipped.
TEST(ReplySpinTest, KeepsSpinningWhileRepliesComeInTime) {
  ScriptedStream stream;
  ReplySpin spin(microseconds(40));
  for (int i = 0; i < 5; ++i) {
    stream.answers.push_back(true);
    EXPECT_TRUE(spin.beforeWait(stream, Deadline::never()));
  }
  EXPECT_EQ(stream.asked, std::vector<microseconds>(5, microseconds(40)));
  EXPECT_EQ(spin.skipping(), 0u);
}

TEST(ReplySpinTest, MissesBackOffExponentiallyUpToABoundAndAHitResets) {
  ScriptedStream stream;
  ReplySpin spin(microseconds(40));
  // The expected skips run 1, 2, 4 and so on, and reach 256 at the ninth miss, so the last four of
  // the twelve rounds check that the bound holds.
  uint32_t expectedSkip = 1;
  for (int miss = 0; miss < 12; ++miss) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(spin.beforeWait(stream, Deadline::never()));
    ASSERT_EQ(spin.skipping(), expectedSkip);
    const size_t spinsBefore = stream.asked.size();
    // Uses up exactly the skipped calls, so that the next round's first call spins again. A
    // skipped call and a miss both return false; only the length of `asked` tells them apart.
    for (uint32_t i = 0; i < expectedSkip; ++i) (void)spin.beforeWait(stream, Deadline::never());
    EXPECT_EQ(stream.asked.size(), spinsBefore) << "a skipped call must not spin";
    expectedSkip = std::min<uint32_t>(expectedSkip * 2, 256);
  }
  // The last round used up its skips, so this call spins and takes the scripted hit. The call
  // after it finds the script empty and misses, which must cost one skipped call and not 256.
  stream.answers.push_back(true);
  EXPECT_TRUE(spin.beforeWait(stream, Deadline::never()));
  EXPECT_FALSE(spin.beforeWait(stream, Deadline::never()));
  EXPECT_EQ(spin.skipping(), 1u) << "after a hit, the next miss starts the backoff again";
}

TEST(ReplySpinTest, NeverSpinsPastTheDeadlineNorWithoutABudget) {
  ScriptedStream stream;
  ReplySpin spin(microseconds(1000));
  (void)spin.beforeWait(stream, Deadline::after(std::chrono::milliseconds(0)));
  // The spin is still asked for, but cut to the time left: a budget of 1000 microseconds against a
  // deadline of 0 milliseconds gives 0.
  ASSERT_EQ(stream.asked.size(), 1u);
  EXPECT_EQ(stream.asked[0], microseconds(0));

  ScriptedStream off;
  ReplySpin none(microseconds(0));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(none.beforeWait(off, Deadline::never()));
  EXPECT_TRUE(off.asked.empty());
}

TEST(ReplySpinTest, NobodySpinsWhileManyCallsWait) {
  ScriptedStream stream;
  ReplySpin spin(microseconds(40));
  std::vector<std::unique_ptr<ReplySpin::Waiting>> waiting;
  // The `<=` makes one more waiting call than the limit: were the limit 4, there would be 5.
  // Dropping one below brings the count back to the limit itself, where spinning is allowed again.
  for (uint32_t i = 0; i <= ReplySpin::maxWaitingToSpin(); ++i) {
    waiting.push_back(std::make_unique<ReplySpin::Waiting>());
  }
  EXPECT_FALSE(spin.beforeWait(stream, Deadline::never()));
  EXPECT_TRUE(stream.asked.empty());
  EXPECT_EQ(spin.skipping(), 0u) << "not spinning for the crowd is no miss";
  waiting.pop_back();
  stream.answers.push_back(true);
  EXPECT_TRUE(spin.beforeWait(stream, Deadline::never()));
}

// One end is wrapped in the stream under test; the other stays a bare descriptor, so that a test
// can send to it, leave it unread or close it by hand.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    near = std::make_unique<UnixStream>(UniqueFd(fds[0]));
    far = UniqueFd(fds[1]);
  }
  std::unique_ptr<UnixStream> near;
  UniqueFd far;
};

TEST(UnixStreamTest, WatchesForDataWithoutSleepingAndSeesAClose) {
  Pair pair;
  EXPECT_FALSE(pair.near->readableWithin(microseconds(200)));
  ASSERT_EQ(::send(pair.far.get(), "x", 1, MSG_NOSIGNAL), 1);
  // The byte has already arrived, so even a spin of no length must find it.
  EXPECT_TRUE(pair.near->readableWithin(microseconds(0)));
  char byte = 0;
  size_t got = 0;
  Ancillary ancillary;
  // Takes the only byte out of the socket, so that nothing but the close can make the next check
  // true.
  ASSERT_EQ(pair.near->read(&byte, 1, &got, &ancillary, Deadline::never()), IoResult::kOk);
  pair.far = UniqueFd();
  EXPECT_TRUE(pair.near->readableWithin(microseconds(0))) << "a close is something to read";
}

TEST(UnixStreamTest, DeadlinesBoundReadsAndWritesThatWouldBlock) {
  Pair pair;
  char byte = 0;
  size_t got = 0;
  Ancillary ancillary;
  // Nothing was sent, so only the deadline can end this read.
  EXPECT_EQ(
      pair.near->read(&byte, 1, &got, &ancillary, Deadline::after(std::chrono::milliseconds(30))),
      IoResult::kTimedOut);

  // Nobody reads the far end: the socket fills, and a write with a deadline gives up.
  std::vector<char> block(1 << 20, 'b');
  const iovec iov{block.data(), block.size()};
  IoResult result = IoResult::kOk;
  // Stops at the first write that is not taken whole in time. The limit of 64 rounds makes the
  // test fail, with `result` still kOk, instead of running on if writes never block.
  for (int i = 0; i < 64 && result == IoResult::kOk; ++i) {
    result = pair.near->write(&iov, 1, nullptr, 0, Deadline::after(std::chrono::milliseconds(30)));
  }
  EXPECT_EQ(result, IoResult::kTimedOut);

  // Data that is there is read even with a deadline that has passed.
  ASSERT_EQ(::send(pair.far.get(), "y", 1, MSG_NOSIGNAL), 1);
  // The read has to try the socket before it gives up on the time, or a reply that came just at
  // the deadline would be lost.
  EXPECT_EQ(
      pair.near->read(&byte, 1, &got, &ancillary, Deadline::after(std::chrono::milliseconds(0))),
      IoResult::kOk);
  EXPECT_EQ(byte, 'y');
}

}  // namespace
}  // namespace binder_host::transport
