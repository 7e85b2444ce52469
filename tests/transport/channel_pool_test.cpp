// The pool of a session's call channels, alone, for both ways a link makes channels: an idle
// channel is reused, the pool grows to its limit and then waits, a broken channel or a failed
// one frees its place, close fails every waiter and shuts every channel down; and where the
// peer opens the channels, a request goes to it per channel, a join nobody asked for is
// refused, and a peer that is silent or gone fails the call instead of holding it.
#include "transport/channel_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace binder_host::transport {
namespace {

using Origin = ChannelPool::Origin;
using std::chrono::milliseconds;

// A stream that carries nothing and tells whether it was shut down.
class FakeStream final : public Stream {
 public:
  explicit FakeStream(std::atomic<int>* shutdowns) : shutdowns_(shutdowns) {}
  IoResult write(const iovec*, int, const int*, size_t, Deadline) override {
    return IoResult::kClosed;
  }
  IoResult writeNow(const iovec*, int, const int*, size_t, size_t* written) override {
    *written = 0;
    return IoResult::kClosed;
  }
  IoResult read(void*, size_t, size_t*, Ancillary*, Deadline) override { return IoResult::kClosed; }
  void shutdown() override { ++*shutdowns_; }

 private:
  std::atomic<int>* const shutdowns_;
};

// The link's side of a pool: opens a channel at once, or, asked, answers as `answerAtOnce` says
// (through adopt(), as a peer's joined connection arrives) or stays silent.
struct LinkSide {
  explicit LinkSide(Origin way, milliseconds askTimeout = milliseconds(10000))
      : pool(
            way, [this](std::unique_ptr<Stream>* stream) { return source(stream); }, askTimeout),
        origin(way) {}

  binder_status_t source(std::unique_ptr<Stream>* stream) {
    ++sourced;
    if (failWith != STATUS_OK) return failWith;
    if (origin == Origin::kOpenedHere) {
      *stream = newStream();
    } else if (answerAtOnce) {
      EXPECT_TRUE(pool.adopt(newStream()));
    }
    return STATUS_OK;
  }
  std::unique_ptr<Stream> newStream() { return std::make_unique<FakeStream>(&shutdowns); }

  // As many channels as the pool may have, each leased.
  std::vector<ChannelPool::Lease> leaseAll() {
    std::vector<ChannelPool::Lease> leases(ChannelPool::kMaxChannels);
    for (ChannelPool::Lease& lease : leases) {
      EXPECT_EQ(pool.acquire(&lease, Deadline::never()), STATUS_OK);
    }
    return leases;
  }

  // A call that waits for a channel on another thread; only a fault makes it wait 10 s.
  std::future<binder_status_t> acquireLater(ChannelPool::Lease* lease) {
    return std::async(std::launch::async, [this, lease] {
      return pool.acquire(lease, Deadline::after(std::chrono::seconds(10)));
    });
  }

  ChannelPool pool;
  const Origin origin;
  std::atomic<int> sourced{0};
  std::atomic<int> shutdowns{0};
  binder_status_t failWith = STATUS_OK;
  bool answerAtOnce = true;
};

bool stillWaiting(std::future<binder_status_t>& call) {
  return call.wait_for(milliseconds(20)) == std::future_status::timeout;
}

class ChannelPoolTest : public ::testing::TestWithParam<Origin> {};

TEST_P(ChannelPoolTest, AChannelGivenBackServesTheNextCall) {
  LinkSide link(GetParam());
  Channel* first = nullptr;
  {
    ChannelPool::Lease lease;
    ASSERT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_OK);
    first = lease.get();
  }
  ChannelPool::Lease lease;
  ASSERT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_OK);
  EXPECT_EQ(lease.get(), first);
  EXPECT_EQ(link.sourced, 1);
  EXPECT_EQ(link.pool.size(), 1u);
}

TEST_P(ChannelPoolTest, GrowsToItsLimitThenWaitsForAChannelToComeBack) {
  LinkSide link(GetParam());
  std::vector<ChannelPool::Lease> leases = link.leaseAll();
  EXPECT_EQ(link.sourced, static_cast<int>(ChannelPool::kMaxChannels));

  ChannelPool::Lease extra;
  EXPECT_EQ(link.pool.acquire(&extra, Deadline::after(milliseconds(10))), STATUS_TIMED_OUT);
  std::future<binder_status_t> waiting = link.acquireLater(&extra);
  EXPECT_TRUE(stillWaiting(waiting));
  Channel* returned = leases.back().get();
  leases.pop_back();
  EXPECT_EQ(waiting.get(), STATUS_OK);
  EXPECT_EQ(extra.get(), returned);
  EXPECT_EQ(link.sourced, static_cast<int>(ChannelPool::kMaxChannels));
}

TEST_P(ChannelPoolTest, ABrokenChannelIsDroppedAndFreesItsPlace) {
  LinkSide link(GetParam());
  std::vector<ChannelPool::Lease> leases = link.leaseAll();
  ChannelPool::Lease next;
  std::future<binder_status_t> waiting = link.acquireLater(&next);
  Channel* broken = leases.front().get();
  broken->broken = true;
  leases.front() = ChannelPool::Lease();
  ASSERT_EQ(waiting.get(), STATUS_OK);
  EXPECT_NE(next.get(), broken);  // a new one, never the broken one again
  EXPECT_EQ(link.sourced, static_cast<int>(ChannelPool::kMaxChannels) + 1);
  EXPECT_EQ(link.pool.size(), ChannelPool::kMaxChannels);
}

TEST_P(ChannelPoolTest, AChannelThatCannotBeMadeFreesItsPlace) {
  LinkSide link(GetParam());
  link.failWith = STATUS_NO_MEMORY;
  for (size_t i = 0; i <= ChannelPool::kMaxChannels; ++i) {
    ChannelPool::Lease lease;
    EXPECT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_NO_MEMORY);
    EXPECT_FALSE(lease);
  }
  EXPECT_EQ(link.pool.size(), 0u);
  EXPECT_EQ(link.pool.openRequests(), 0u);
  link.failWith = STATUS_OK;
  ChannelPool::Lease lease;
  EXPECT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_OK);
}

TEST_P(ChannelPoolTest, CloseShutsDownEveryChannelIdleOrInUse) {
  LinkSide link(GetParam());
  std::vector<ChannelPool::Lease> leases(3);
  for (ChannelPool::Lease& lease : leases) {
    ASSERT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_OK);
  }
  leases.pop_back();  // one idle, two in use
  link.pool.close();
  EXPECT_EQ(link.shutdowns, 3);
  leases.clear();  // given back after the close: dropped
  ChannelPool::Lease after;
  EXPECT_EQ(link.pool.acquire(&after, Deadline::never()), STATUS_DEAD_OBJECT);
  EXPECT_EQ(link.sourced, 3);
}

TEST_P(ChannelPoolTest, CloseFailsACallWaitingForAChannel) {
  LinkSide link(GetParam());
  std::vector<ChannelPool::Lease> leases = link.leaseAll();
  ChannelPool::Lease waiter;
  std::future<binder_status_t> waiting = link.acquireLater(&waiter);
  EXPECT_TRUE(stillWaiting(waiting));
  link.pool.close();
  EXPECT_EQ(waiting.get(), STATUS_DEAD_OBJECT);
  EXPECT_FALSE(waiter);
}

// Where the peer opens the channels and has hung up, nobody is left to open one.
TEST_P(ChannelPoolTest, APeerThatHungUpIsAskedForNothing) {
  LinkSide link(GetParam());
  link.pool.peerHungUp();
  ChannelPool::Lease lease;
  const bool asks = GetParam() == Origin::kAskedOfPeer;
  EXPECT_EQ(link.pool.acquire(&lease, Deadline::never()), asks ? STATUS_DEAD_OBJECT : STATUS_OK);
  EXPECT_EQ(link.sourced, asks ? 0 : 1);
  EXPECT_FALSE(link.pool.adopt(link.newStream()));
}

INSTANTIATE_TEST_SUITE_P(Origins, ChannelPoolTest,
                         ::testing::Values(Origin::kOpenedHere, Origin::kAskedOfPeer),
                         [](const ::testing::TestParamInfo<Origin>& row) {
                           return row.param == Origin::kOpenedHere ? "OpenedHere" : "AskedOfPeer";
                         });

TEST(ChannelPoolAskingTest, AJoinNobodyAskedForIsRefused) {
  LinkSide link(Origin::kAskedOfPeer);
  EXPECT_FALSE(link.pool.adopt(link.newStream()));
  EXPECT_EQ(link.pool.size(), 0u);
  ChannelPool::Lease lease;
  ASSERT_EQ(link.pool.acquire(&lease, Deadline::never()), STATUS_OK);
  // That request was met: another join is one too many.
  EXPECT_FALSE(link.pool.adopt(link.newStream()));
  EXPECT_EQ(link.pool.size(), 1u);
}

TEST(ChannelPoolAskingTest, ASilentPeerFailsTheCallAndItsRequestIsWithdrawn) {
  struct Row {
    const char* name;
    Deadline deadline;
    binder_status_t status;
  };
  const Row rows[] = {
      {"within the ask timeout", Deadline::never(), STATUS_DEAD_OBJECT},
      {"past the call's own deadline", Deadline::after(milliseconds(5)), STATUS_TIMED_OUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkSide link(Origin::kAskedOfPeer, milliseconds(30));
    link.answerAtOnce = false;
    ChannelPool::Lease lease;
    EXPECT_EQ(link.pool.acquire(&lease, row.deadline), row.status);
    EXPECT_EQ(link.sourced, 1);
    EXPECT_EQ(link.pool.openRequests(), 0u);
    EXPECT_EQ(link.pool.size(), 0u);
    // A late answer finds nobody asking.
    EXPECT_FALSE(link.pool.adopt(link.newStream()));
  }
}

TEST(ChannelPoolAskingTest, APeerThatHangsUpWakesTheCallWaitingOnIt) {
  LinkSide link(Origin::kAskedOfPeer);
  link.answerAtOnce = false;
  ChannelPool::Lease lease;
  std::future<binder_status_t> waiting = link.acquireLater(&lease);
  EXPECT_TRUE(stillWaiting(waiting));
  link.pool.peerHungUp();
  EXPECT_EQ(waiting.get(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(link.pool.size(), 0u);
}

TEST(ChannelPoolAskingTest, AChannelGivenBackServesACallWaitingForItsAnswer) {
  LinkSide link(Origin::kAskedOfPeer);
  auto held = std::make_unique<ChannelPool::Lease>();
  ASSERT_EQ(link.pool.acquire(held.get(), Deadline::never()), STATUS_OK);
  Channel* first = held->get();

  link.answerAtOnce = false;
  ChannelPool::Lease lease;
  std::future<binder_status_t> waiting = link.acquireLater(&lease);
  EXPECT_TRUE(stillWaiting(waiting));
  held.reset();
  ASSERT_EQ(waiting.get(), STATUS_OK);
  EXPECT_EQ(lease.get(), first);
  // The request is still open: its answer comes later, and the pool keeps it.
  EXPECT_EQ(link.pool.openRequests(), 1u);
  EXPECT_TRUE(link.pool.adopt(link.newStream()));
  EXPECT_EQ(link.pool.openRequests(), 0u);
  EXPECT_EQ(link.pool.size(), 2u);
}

}  // namespace
}  // namespace binder_host::transport
