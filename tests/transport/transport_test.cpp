// Binder behaviour across two processes joined by a socket pair: the test process is the client,
// transport_test_helper serves the test service.
#include <android/binder_auto_utils.h>
#include <binder_host/transport.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_service.h"

namespace transport_test {
namespace {

using ndk::SpAIBinder;

// A call that must finish: a transport bug must fail the test, not hang it.
template <typename F>
binder_status_t boundedCall(F call, int timeoutMs = 20000) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready) {
    ADD_FAILURE() << "call did not return";
    std::abort();
  }
  return result.get();
}

// The test service running in a helper process, joined over a socket pair.
class RemoteService {
 public:
  RemoteService() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    child_ = ChildProcess::spawn({"serve-fd"}, sv[1]);
    ::close(sv[1]);
    AIBinder* root = nullptr;
    status_ = ABinderHost_joinSocketPair(sv[0], nullptr, &root);
    binder_.set(root);
    if (root != nullptr) associated_ = AIBinder_associateClass(root, serviceClass());
  }
  bool ok() const { return child_.valid() && status_ == STATUS_OK && binder_.get() && associated_; }
  AIBinder* get() const { return binder_.get(); }
  ChildProcess& child() { return child_; }

  int32_t getInt(transaction_code_t code, const Writer& write = nullptr) {
    int32_t value = -1;
    EXPECT_EQ(callInt(get(), code, write, &value), STATUS_OK) << "code " << code;
    return value;
  }

 private:
  ChildProcess child_;
  binder_status_t status_ = STATUS_UNKNOWN_ERROR;
  SpAIBinder binder_;
  bool associated_ = false;
};

class RemoteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.ok()); }
  void TearDown() override {
    if (AIBinder_isAlive(service_.get())) {
      EXPECT_EQ(ABinderHost_disconnect(service_.get()), STATUS_OK);
      // The helper serves until the session ends and then exits cleanly.
      EXPECT_EQ(exitCode(service_.child().wait()), 0);
    }
  }
  AIBinder* service() { return service_.get(); }

  RemoteService service_;
};

binder_status_t hold(AIBinder* service, AIBinder* binder) {
  int32_t held = 0;
  return callInt(
      service, kHold, [&](AParcel* p) { return AParcel_writeStrongBinder(p, binder); }, &held);
}

SpAIBinder getBinder(AIBinder* service, transaction_code_t code, const Writer& write = nullptr) {
  AIBinder* out = nullptr;
  EXPECT_EQ(transact(service, code, write,
                     [&](const AParcel* p) { return AParcel_readStrongBinder(p, &out); }),
            STATUS_OK);
  return SpAIBinder(out);
}

Writer writeIndex(int32_t i) {
  return [i](AParcel* p) { return AParcel_writeInt32(p, i); };
}

TEST_F(RemoteServiceTest, RemoteBinderCarriesTransactions) {
  EXPECT_TRUE(AIBinder_isRemote(service()));
  EXPECT_TRUE(AIBinder_isAlive(service()));
  EXPECT_EQ(AIBinder_ping(service()), STATUS_OK);
  EXPECT_EQ(AIBinder_getClass(service()), serviceClass());
  EXPECT_EQ(AIBinder_getUserData(service()), nullptr);

  for (const std::string& text : {std::string(), std::string("hello"), std::string(5000, 'x')}) {
    std::string back;
    EXPECT_EQ(echo(service(), text, &back), STATUS_OK);
    EXPECT_EQ(back, text);
  }
  // The class is asked of the remote object: only the matching one is accepted.
  EXPECT_FALSE(AIBinder_associateClass(service(), callbackClass()));
  EXPECT_TRUE(AIBinder_associateClass(service(), serviceClass()));

  EXPECT_EQ(transact(service(), 999, nullptr, nullptr), STATUS_UNKNOWN_TRANSACTION);
  // The runtime's reserved codes are not for callers; refusing them leaves the session up.
  EXPECT_EQ(transact(service(), 0x5f444d50 /* '_DMP' */, nullptr, nullptr),
            STATUS_UNKNOWN_TRANSACTION);

  // The serving side checks the interface token.
  AParcel* in = AParcel_create();
  ASSERT_EQ(writeString(in, "some.other.IFace"), STATUS_OK);
  AParcel* out = nullptr;
  EXPECT_EQ(AIBinder_transact(service(), kEcho, &in, &out, 0), STATUS_BAD_TYPE);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);

  std::string back;
  EXPECT_EQ(echo(service(), "still there", &back), STATUS_OK);
}

TEST_F(RemoteServiceTest, CallerIdentityIsThePeerProcess) {
  int32_t pid = -1, uid = -1;
  ASSERT_EQ(transact(service(), kCaller, nullptr,
                     [&](const AParcel* p) {
                       if (auto s = AParcel_readInt32(p, &pid); s != STATUS_OK) return s;
                       return AParcel_readInt32(p, &uid);
                     }),
            STATUS_OK);
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(uid, static_cast<int32_t>(getuid()));
  EXPECT_EQ(service_.getInt(kGetPid), service_.child().pid());
  EXPECT_EQ(AIBinder_getCallingPid(), getpid());
}

TEST_F(RemoteServiceTest, ObjectIdentityIsKeptBothWays) {
  auto shared = std::make_shared<CallbackState>();
  SpAIBinder callback(newCallback(shared));

  // Sent twice in one parcel: the service sees one handle.
  bool same = false;
  ASSERT_EQ(transact(
                service(), kSameTwice,
                [&](AParcel* p) {
                  if (auto s = AParcel_writeStrongBinder(p, callback.get()); s != STATUS_OK)
                    return s;
                  return AParcel_writeStrongBinder(p, callback.get());
                },
                [&](const AParcel* p) { return AParcel_readBool(p, &same); }),
            STATUS_OK);
  EXPECT_TRUE(same);

  // Sent in two calls and sent back: our own local binder returns.
  ASSERT_EQ(hold(service(), callback.get()), STATUS_OK);
  ASSERT_EQ(hold(service(), callback.get()), STATUS_OK);
  EXPECT_EQ(getBinder(service(), kGetHeld, writeIndex(0)).get(), callback.get());
  EXPECT_EQ(getBinder(service(), kGetHeld, writeIndex(1)).get(), callback.get());
  EXPECT_FALSE(AIBinder_isRemote(getBinder(service(), kGetHeld, writeIndex(0)).get()));

  // A service object that comes back while we hold it gives the same handle.
  SpAIBinder token = getBinder(service(), kNewToken);
  ASSERT_NE(token.get(), nullptr);
  EXPECT_TRUE(AIBinder_isRemote(token.get()));
  ASSERT_EQ(hold(service(), token.get()), STATUS_OK);
  EXPECT_EQ(getBinder(service(), kGetHeld, writeIndex(2)).get(), token.get());
  EXPECT_NE(getBinder(service(), kNewToken).get(), token.get());
}

TEST_F(RemoteServiceTest, ReferencesCrossAndAreReleased) {
  // The service's token lives while we hold a handle to it.
  {
    SpAIBinder token = getBinder(service(), kNewToken);
    EXPECT_EQ(service_.getInt(kLiveTokens), 1);
  }
  EXPECT_TRUE(eventually([&] { return service_.getInt(kLiveTokens) == 0; }));

  // Our token lives while the service holds it, however often it was sent.
  const int32_t before = liveTokens();
  {
    SpAIBinder token(newToken());
    for (int i = 0; i < 10; ++i) ASSERT_EQ(hold(service(), token.get()), STATUS_OK);
  }
  EXPECT_EQ(liveTokens(), before + 1);
  ASSERT_EQ(transact(service(), kDropHeld, nullptr, nullptr), STATUS_OK);
  EXPECT_TRUE(eventually([&] { return liveTokens() == before; }));
  EXPECT_EQ(liveTokens(), before);

  // Sent back and forth while the releases are in flight: nothing is lost or freed early.
  SpAIBinder token(newToken());
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(hold(service(), token.get()), STATUS_OK);
    EXPECT_EQ(getBinder(service(), kGetHeld, writeIndex(0)).get(), token.get());
    ASSERT_EQ(transact(service(), kDropHeld, nullptr, nullptr), STATUS_OK);
  }
  token.set(nullptr);
  EXPECT_TRUE(eventually([&] { return liveTokens() == before; }));
}

TEST_F(RemoteServiceTest, DisconnectReleasesWhatThePeerHeld) {
  const int32_t before = liveTokens();
  {
    SpAIBinder token(newToken());
    ASSERT_EQ(hold(service(), token.get()), STATUS_OK);
  }
  EXPECT_EQ(liveTokens(), before + 1);
  ASSERT_EQ(ABinderHost_disconnect(service()), STATUS_OK);
  // disconnect returns after the session is torn down.
  EXPECT_EQ(liveTokens(), before);
  EXPECT_FALSE(AIBinder_isAlive(service()));
  std::string back;
  EXPECT_EQ(echo(service(), "x", &back), STATUS_DEAD_OBJECT);
  EXPECT_EQ(record(service(), 0, 0), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_ping(service()), STATUS_DEAD_OBJECT);
  EXPECT_EQ(exitCode(service_.child().wait()), 0);
}

TEST_F(RemoteServiceTest, OnewayCallsRunInSendingOrder) {
  constexpr int kStreams = 4;
  constexpr int kCalls = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kStreams; ++s) {
    senders.emplace_back([this, s] {
      for (int i = 0; i < kCalls; ++i) ASSERT_EQ(record(service(), s, i), STATUS_OK);
    });
  }
  for (std::thread& t : senders) t.join();
  for (int s = 0; s < kStreams; ++s) {
    SCOPED_TRACE(s);
    std::vector<int32_t> recorded;
    EXPECT_TRUE(eventually([&] {
      recorded.clear();
      EXPECT_EQ(transact(service(), kGetRecorded, writeIndex(s),
                         [&](const AParcel* p) { return readInt32s(p, &recorded); }),
                STATUS_OK);
      return recorded.size() >= kCalls;
    }));
    std::vector<int32_t> expected(kCalls);
    for (int i = 0; i < kCalls; ++i) expected[i] = i;
    EXPECT_EQ(recorded, expected);
  }

  // And the other way: the service calls our callback one-way.
  auto shared = std::make_shared<CallbackState>();
  CallbackState& state = *shared;
  SpAIBinder callback(newCallback(shared));
  ASSERT_EQ(transact(service(), kSendRecords,
                     [&](AParcel* p) {
                       if (auto s = AParcel_writeStrongBinder(p, callback.get()); s != STATUS_OK) {
                         return s;
                       }
                       return AParcel_writeInt32(p, kCalls);
                     }),
            STATUS_OK);
  ASSERT_TRUE(state.waitFor([&] { return state.records.size() >= kCalls; }));
  std::lock_guard<std::mutex> lock(state.mutex);
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(state.records[i], i);
}

binder_status_t callBack(AIBinder* service, AIBinder* callback, int32_t depth, int32_t* reached) {
  return callInt(
      service, kCallBack,
      [&](AParcel* p) {
        if (auto s = AParcel_writeStrongBinder(p, callback); s != STATUS_OK) return s;
        return AParcel_writeInt32(p, depth);
      },
      reached);
}

TEST_F(RemoteServiceTest, NestedCallsNeedNoFreeThread) {
  auto shared = std::make_shared<CallbackState>();
  SpAIBinder callback(newCallback(shared));
  int32_t reached = -1;
  EXPECT_EQ(callBack(service(), callback.get(), 12, &reached), STATUS_OK);
  EXPECT_EQ(reached, 12);

  // More callers than the session has threads, each call bouncing back and forth.
  constexpr int kThreads = ABINDER_HOST_MAX_THREADS_PER_SESSION + 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        int32_t r = -1;
        if (callBack(service(), callback.get(), 4, &r) != STATUS_OK || r != 4) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

binder_status_t block(AIBinder* service, AIBinder* callback, int32_t* maxInside) {
  return callInt(
      service, kBlock, [&](AParcel* p) { return AParcel_writeStrongBinder(p, callback); },
      maxInside);
}

// Incoming two-way calls run on a pool of threads, up to the limit per session; a further
// caller waits for a free one and then gets through.
TEST_F(RemoteServiceTest, IncomingCallsRunConcurrentlyUpToTheLimit) {
  constexpr int kLimit = ABINDER_HOST_MAX_THREADS_PER_SESSION;
  auto shared = std::make_shared<CallbackState>();
  CallbackState& state = *shared;
  SpAIBinder callback(newCallback(shared));
  std::vector<std::future<binder_status_t>> calls;
  for (int i = 0; i < kLimit + 1; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      int32_t max = 0;
      return block(service(), callback.get(), &max);
    }));
  }
  ASSERT_TRUE(state.waitFor([&] { return state.maxEntered >= kLimit; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    // Entries of the first calls can still be arriving out of order.
    std::lock_guard<std::mutex> lock(state.mutex);
    EXPECT_EQ(state.maxEntered, kLimit);
  }
  ASSERT_EQ(transact(service(), kRelease, nullptr, nullptr, FLAG_ONEWAY), STATUS_OK);
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(call.get(), STATUS_OK);
  }
  EXPECT_EQ(service_.getInt(kMaxInside), kLimit);
}

TEST_F(RemoteServiceTest, DumpReachesTheRemoteObject) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const char* args[] = {"-a", "second arg"};
  EXPECT_EQ(AIBinder_dump(service(), pipeFds[1], args, 2), STATUS_OK);
  ::close(pipeFds[1]);
  char text[64] = {};
  EXPECT_GT(::read(pipeFds[0], text, sizeof text - 1), 0);
  ::close(pipeFds[0]);
  EXPECT_STREQ(text, "dump -a second arg");

  EXPECT_EQ(AIBinder_dump(service(), -1, nullptr, 0), STATUS_BAD_VALUE);
  EXPECT_EQ(AIBinder_ping(service()), STATUS_OK);
}

Writer writeBytesOf(size_t size) {
  return [size](AParcel* p) { return writeBytes(p, std::vector<int8_t>(size, 1)); };
}

TEST_F(RemoteServiceTest, TransactionSizeLimitIsEnforcedOnBothSides) {
  constexpr size_t kMax = ABINDER_HOST_MAX_TRANSACTION_SIZE;
  struct Case {
    const char* name;
    transaction_code_t code;
    Writer write;
    binder_status_t expected;
  };
  const Case cases[] = {
      {"request just below the limit", kEchoBytes, writeBytesOf(kMax - 64), STATUS_OK},
      {"request over the limit", kEchoBytes, writeBytesOf(kMax), STATUS_FAILED_TRANSACTION},
      {"one-way over the limit", kRecord, writeBytesOf(kMax), STATUS_FAILED_TRANSACTION},
      {"reply over the limit", kBigReply, writeIndex(static_cast<int32_t>(kMax)),
       STATUS_FAILED_TRANSACTION},
      {"reply just below the limit", kBigReply, writeIndex(static_cast<int32_t>(kMax - 64)),
       STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int8_t> back;
    EXPECT_EQ(transact(
                  service(), c.code, c.write, [&](const AParcel* p) { return readBytes(p, &back); },
                  c.code == kRecord ? FLAG_ONEWAY : 0),
              c.expected);
    EXPECT_EQ(AIBinder_ping(service()), STATUS_OK);
  }
}

TEST_F(RemoteServiceTest, ObjectCountLimitIsEnforced) {
  constexpr int kMax = ABINDER_HOST_MAX_OBJECTS_PER_TRANSACTION;
  SpAIBinder token(newToken());
  for (int count : {kMax, kMax + 1}) {
    SCOPED_TRACE(count);
    int32_t held = 0;
    EXPECT_EQ(callInt(
                  service(), kHold,
                  [&](AParcel* p) -> binder_status_t {
                    for (int i = 0; i < count; ++i) {
                      if (auto s = AParcel_writeStrongBinder(p, token.get()); s != STATUS_OK) {
                        return s;
                      }
                    }
                    return STATUS_OK;
                  },
                  &held),
              count == kMax ? STATUS_OK : STATUS_FAILED_TRANSACTION);
  }
  ASSERT_EQ(transact(service(), kDropHeld, nullptr, nullptr), STATUS_OK);
  token.set(nullptr);
  EXPECT_TRUE(eventually([&] { return liveTokens() == 0; }));
}

std::atomic<int> gDeaths[4];
void countDeath(void* cookie) {
  gDeaths[reinterpret_cast<uintptr_t>(cookie)].fetch_add(1);
}

TEST_F(RemoteServiceTest, ServiceKilledWhileACallWaits) {
  for (auto& d : gDeaths) d = 0;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(countDeath);
  AIBinder_DeathRecipient* deleted = AIBinder_DeathRecipient_new(countDeath);
  ASSERT_EQ(AIBinder_linkToDeath(service(), recipient, reinterpret_cast<void*>(0)), STATUS_OK);
  ASSERT_EQ(AIBinder_linkToDeath(service(), recipient, reinterpret_cast<void*>(1)), STATUS_OK);
  ASSERT_EQ(AIBinder_linkToDeath(service(), recipient, reinterpret_cast<void*>(2)), STATUS_OK);
  ASSERT_EQ(AIBinder_unlinkToDeath(service(), recipient, reinterpret_cast<void*>(2)), STATUS_OK);
  EXPECT_EQ(AIBinder_unlinkToDeath(service(), recipient, reinterpret_cast<void*>(2)),
            STATUS_NAME_NOT_FOUND);
  ASSERT_EQ(AIBinder_linkToDeath(service(), deleted, reinterpret_cast<void*>(3)), STATUS_OK);
  AIBinder_DeathRecipient_delete(deleted);

  auto shared = std::make_shared<CallbackState>();
  CallbackState& state = *shared;
  SpAIBinder callback(newCallback(shared));
  auto waiting = std::async(std::launch::async, [&] {
    int32_t max = 0;
    return block(service(), callback.get(), &max);
  });
  ASSERT_TRUE(state.waitFor([&] { return state.maxEntered >= 1; }));
  service_.child().kill(SIGKILL);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), STATUS_DEAD_OBJECT);

  EXPECT_TRUE(eventually([] { return gDeaths[0] == 1 && gDeaths[1] == 1; }));
  EXPECT_FALSE(AIBinder_isAlive(service()));
  EXPECT_EQ(AIBinder_ping(service()), STATUS_DEAD_OBJECT);
  std::string back;
  EXPECT_EQ(echo(service(), "x", &back), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_linkToDeath(service(), recipient, nullptr), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_unlinkToDeath(service(), recipient, reinterpret_cast<void*>(0)),
            STATUS_DEAD_OBJECT);
  EXPECT_EQ(ABinderHost_disconnect(service()), STATUS_OK);
  EXPECT_EQ(gDeaths[0], 1);
  EXPECT_EQ(gDeaths[1], 1);
  EXPECT_EQ(gDeaths[2], 0);  // unlinked
  EXPECT_EQ(gDeaths[3], 0);  // deleted recipient
  AIBinder_DeathRecipient_delete(recipient);
}

struct PeerCounts {
  int32_t bounces = -1, items = -1, sent = -1, refused = -1, failed = -1;
};
PeerCounts remoteCounts(AIBinder* peer) {
  PeerCounts c;
  EXPECT_EQ(transact(peer, kPeerCounts, nullptr,
                     [&](const AParcel* p) {
                       binder_status_t s = STATUS_OK;
                       for (int32_t* v : {&c.bounces, &c.items, &c.sent, &c.refused, &c.failed}) {
                         if (s == STATUS_OK) s = AParcel_readInt32(p, v);
                       }
                       return s;
                     }),
            STATUS_OK);
  return c;
}

class PeerHandlersTest : public RemoteServiceTest {
 protected:
  void SetUp() override {
    RemoteServiceTest::SetUp();
    remote_ = getBinder(service(), kNewPeer);
    ASSERT_NE(remote_.get(), nullptr);
    ASSERT_TRUE(AIBinder_associateClass(remote_.get(), peerClass()));
  }
  std::shared_ptr<PeerState> mine_ = std::make_shared<PeerState>();
  SpAIBinder local_{newPeer(mine_)};
  SpAIBinder remote_;
};

// One-way handlers on both sides make two-way calls to each other while more one-way calls
// arrive: the reading of either session never waits on a handler, so all of them finish.
TEST_F(PeerHandlersTest, OnewayHandlersCallingEachOtherTwoWayFinish) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 50;
  constexpr int kHops = 3;  // each chain runs twice on either side
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([this] {
      for (int i = 0; i < kPerSender; ++i) {
        EXPECT_EQ(transact(
                      remote_.get(), kBounce,
                      [&](AParcel* p) {
                        if (auto s = AParcel_writeStrongBinder(p, local_.get()); s != STATUS_OK) {
                          return s;
                        }
                        return AParcel_writeInt32(p, kHops);
                      },
                      nullptr, FLAG_ONEWAY),
                  STATUS_OK);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  constexpr int kExpected = kSenders * kPerSender * (kHops + 1) / 2;
  EXPECT_TRUE(mine_->waitFor([&] { return mine_->bounces == kExpected; }));
  EXPECT_TRUE(eventually([&] { return remoteCounts(remote_.get()).bounces == kExpected; }));
  std::lock_guard<std::mutex> lock(mine_->mutex);
  EXPECT_EQ(mine_->failed, 0);
  EXPECT_EQ(remoteCounts(remote_.get()).failed, 0);
}

// One-way handlers on both sides flood each other past the one-way window: a handler's one-way
// call that finds no room fails with STATUS_WOULD_BLOCK instead of waiting, every other one
// arrives, and nothing is lost without a status.
TEST_F(PeerHandlersTest, OnewayHandlersFloodingEachOtherFinish) {
  constexpr int32_t kItems = 2 * ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES / kFloodPayloadBytes;
  ASSERT_EQ(transact(
                remote_.get(), kFlood,
                [&](AParcel* p) {
                  if (auto s = AParcel_writeStrongBinder(p, local_.get()); s != STATUS_OK) return s;
                  if (auto s = AParcel_writeInt32(p, kItems); s != STATUS_OK) return s;
                  return AParcel_writeBool(p, true);
                },
                nullptr, FLAG_ONEWAY),
            STATUS_OK);
  PeerCounts theirs;
  EXPECT_TRUE(eventually(
      [&] {
        theirs = remoteCounts(remote_.get());
        std::lock_guard<std::mutex> lock(mine_->mutex);
        return theirs.sent + theirs.refused == kItems && mine_->sent + mine_->refused == kItems &&
               mine_->items == theirs.sent && theirs.items == mine_->sent;
      },
      60000));
  std::lock_guard<std::mutex> lock(mine_->mutex);
  EXPECT_EQ(mine_->failed, 0);
  EXPECT_EQ(theirs.failed, 0);
  EXPECT_GT(mine_->sent, 0);
  EXPECT_GT(theirs.sent, 0);
}

// A call past its deadline returns STATUS_TIMED_OUT, its late reply is never taken for another
// call's, and the session goes on.
TEST_F(RemoteServiceTest, CallPastItsDeadlineTimesOutAndTheSessionGoesOn) {
  const uint32_t previous = ABinderHost_setThreadCallTimeout(200);
  int32_t result = -1;
  EXPECT_EQ(callInt(
                service(), kBlock, [](AParcel* p) { return AParcel_writeStrongBinder(p, nullptr); },
                &result),
            STATUS_TIMED_OUT);
  // Releases the blocked handler, whose reply now finds its channel gone.
  ASSERT_EQ(transact(service(), kRelease, nullptr, nullptr, FLAG_ONEWAY), STATUS_OK);
  for (int i = 0; i < 20; ++i) {
    std::string back;
    ASSERT_EQ(echo(service(), "after " + std::to_string(i), &back), STATUS_OK);
    EXPECT_EQ(back, "after " + std::to_string(i));
  }
  EXPECT_EQ(ABinderHost_setThreadCallTimeout(previous), 200u);
  EXPECT_TRUE(AIBinder_isAlive(service()));
}

// A kRecord of `padding` bytes more than it needs: few of them fill a one-way window.
binder_status_t paddedRecord(AIBinder* service, int32_t stream, int32_t seq, size_t padding) {
  return transact(
      service, kRecord,
      [&](AParcel* p) {
        if (auto st = AParcel_writeInt32(p, stream); st != STATUS_OK) return st;
        if (auto st = AParcel_writeInt32(p, seq); st != STATUS_OK) return st;
        return writeBytes(p, std::vector<int8_t>(padding, 7));
      },
      nullptr, FLAG_ONEWAY);
}

std::vector<int32_t> recordedSeqs(AIBinder* service, int32_t stream) {
  std::vector<int32_t> seqs;
  EXPECT_EQ(transact(service, kGetRecorded, writeIndex(stream),
                     [&](const AParcel* p) { return readInt32s(p, &seqs); }),
            STATUS_OK);
  return seqs;
}

// A stopped peer holds a caller with a deadline no longer than the deadline, and nothing is lost
// once it goes on.
TEST_F(RemoteServiceTest, StoppedPeerTimesOutCallsWithADeadline) {
  std::string back;
  ASSERT_EQ(echo(service(), "warm", &back), STATUS_OK);
  service_.child().kill(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return isStopped(service_.child().pid()); }));
  EXPECT_EQ(boundedCall([&] {
              // The timeout belongs to the thread that calls.
              ABinderHost_setThreadCallTimeout(300);
              return echo(service(), "while stopped", &back);
            }),
            STATUS_TIMED_OUT);
  // One-way calls still queue: they wait for room, never for the peer.
  EXPECT_EQ(record(service(), 1, 0), STATUS_OK);
  service_.child().kill(SIGCONT);
  EXPECT_EQ(echo(service(), "resumed", &back), STATUS_OK);
  EXPECT_EQ(back, "resumed");
  // The one-way call runs on its own thread of the peer: the echo may overtake it.
  EXPECT_TRUE(eventually([&] { return !recordedSeqs(service(), 1).empty(); }));
  EXPECT_EQ(recordedSeqs(service(), 1), std::vector<int32_t>{0});
}

// A stopped peer whose one-way window is full holds up only the threads that wait for room in it:
// the same process's calls to another peer, two-way and one-way from several threads, all go
// through meanwhile, and once the stopped peer goes on nothing sent to it is lost.
TEST(TransportTest, StoppedPeersFullWindowHoldsUpNoOtherPeer) {
  RemoteService stopped, live;
  ASSERT_TRUE(stopped.ok());
  ASSERT_TRUE(live.ok());
  stopped.child().kill(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return isStopped(stopped.child().pid()); }));

  constexpr size_t kPadding = 256 * 1024;
  constexpr int kMaxFitting = ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES / kPadding;
  int32_t sent = 0;
  const uint32_t previous = ABinderHost_setThreadCallTimeout(100);
  binder_status_t last = STATUS_OK;
  while (sent <= kMaxFitting &&
         (last = paddedRecord(stopped.get(), 1, sent, kPadding)) == STATUS_OK) {
    ++sent;
  }
  ABinderHost_setThreadCallTimeout(previous);
  EXPECT_EQ(last, STATUS_TIMED_OUT);
  EXPECT_GE(sent, kMaxFitting - 1);
  EXPECT_LT(sent, kMaxFitting);

  // A thread without a timeout waits for room there as long as the peer lives.
  std::atomic<bool> waiterDone{false};
  binder_status_t waiterStatus = STATUS_UNKNOWN_ERROR;
  std::thread waiter([&] {
    waiterStatus = paddedRecord(stopped.get(), 1, sent, kPadding);
    waiterDone = true;
  });

  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::vector<std::future<binder_status_t>> others;
  for (int t = 0; t < kThreads; ++t) {
    others.push_back(std::async(std::launch::async, [&, t]() -> binder_status_t {
      for (int i = 0; i < kCalls; ++i) {
        std::string back;
        const std::string text = std::to_string(t) + "/" + std::to_string(i);
        if (auto st = echo(live.get(), text, &back); st != STATUS_OK) return st;
        if (back != text) return STATUS_BAD_VALUE;
        if (auto st = record(live.get(), t, i); st != STATUS_OK) return st;
      }
      return STATUS_OK;
    }));
  }
  for (auto& other : others) {
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(other.get(), STATUS_OK);
  }
  std::vector<int32_t> inOrder(kCalls);
  for (int i = 0; i < kCalls; ++i) inOrder[i] = i;
  // One-way calls run on their own thread of the peer, so a two-way call can overtake them.
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_TRUE(eventually([&] { return recordedSeqs(live.get(), t).size() >= kCalls; }));
    EXPECT_EQ(recordedSeqs(live.get(), t), inOrder);
  }
  EXPECT_FALSE(waiterDone);

  stopped.child().kill(SIGCONT);
  const bool resumed = eventually([&] { return waiterDone.load(); }, 60000);
  if (!resumed) {
    ADD_FAILURE() << "the waiting one-way call did not go through once the peer went on";
    std::abort();  // the waiter holds references to this frame
  }
  waiter.join();
  EXPECT_EQ(waiterStatus, STATUS_OK);
  std::vector<int32_t> all(sent + 1);
  for (int32_t i = 0; i <= sent; ++i) all[i] = i;
  EXPECT_TRUE(eventually([&] { return recordedSeqs(stopped.get(), 1).size() >= all.size(); }));
  EXPECT_EQ(recordedSeqs(stopped.get(), 1), all);
}

TEST(TransportTest, HandleOfAThirdProcessIsRefused) {
  RemoteService a, b;
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(hold(b.get(), a.get()), STATUS_INVALID_OPERATION);
  EXPECT_EQ(AIBinder_ping(b.get()), STATUS_OK);
  EXPECT_EQ(AIBinder_ping(a.get()), STATUS_OK);
  EXPECT_EQ(ABinderHost_disconnect(a.get()), STATUS_OK);
  EXPECT_EQ(ABinderHost_disconnect(b.get()), STATUS_OK);
}

TEST(TransportTest, ArgumentsAreChecked) {
  AIBinder* out = reinterpret_cast<AIBinder*>(1);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  EXPECT_EQ(ABinderHost_joinSocketPair(pipeFds[0], nullptr, &out), STATUS_BAD_VALUE);
  EXPECT_EQ(out, nullptr);
  // The descriptor was taken over (closed) even though it was refused.
  EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1);
  ::close(pipeFds[1]);
  EXPECT_EQ(ABinderHost_joinSocketPair(-1, nullptr, &out), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_serveSocketPair(-1, nullptr), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_connect(nullptr, &out), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_connect("/tmp/x", nullptr), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_connect(std::string(200, 'a').c_str(), &out), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_disconnect(nullptr), STATUS_BAD_VALUE);
  SpAIBinder local(newToken());
  EXPECT_EQ(ABinderHost_disconnect(local.get()), STATUS_INVALID_OPERATION);
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(countDeath);
  EXPECT_EQ(AIBinder_linkToDeath(local.get(), recipient, nullptr), STATUS_INVALID_OPERATION);
  AIBinder_DeathRecipient_delete(recipient);

  // A peer that leaves during the handshake.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ::close(sv[1]);
  EXPECT_EQ(ABinderHost_joinSocketPair(sv[0], nullptr, &out), STATUS_DEAD_OBJECT);
}

// Both ends in this process, each offering a root: the symmetric paths, and no binder left
// behind on either side once the session is gone.
TEST(TransportTest, SocketPairInOneProcessLeavesNothingBehind) {
  const int32_t before = liveTokens();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  SpAIBinder serviceA(newService()), serviceB(newService());
  AIBinder* rootOfB = nullptr;
  auto other = std::async(std::launch::async, [&] {
    AIBinder* rootOfA = nullptr;
    const binder_status_t s = ABinderHost_joinSocketPair(sv[1], serviceB.get(), &rootOfA);
    return std::make_pair(s, SpAIBinder(rootOfA));
  });
  ASSERT_EQ(ABinderHost_joinSocketPair(sv[0], serviceA.get(), &rootOfB), STATUS_OK);
  // Named variables rather than a structured binding: lambdas below capture rootOfA.
  auto joined = other.get();
  const binder_status_t status = joined.first;
  SpAIBinder rootOfA = joined.second;
  ASSERT_EQ(status, STATUS_OK);
  SpAIBinder b(rootOfB);
  ASSERT_TRUE(AIBinder_associateClass(b.get(), serviceClass()));
  ASSERT_TRUE(AIBinder_associateClass(rootOfA.get(), serviceClass()));

  // A token of ours held across both sessions, and a handle that must not cross sessions.
  {
    SpAIBinder mine(newToken());
    ASSERT_EQ(hold(b.get(), mine.get()), STATUS_OK);
    ASSERT_EQ(hold(rootOfA.get(), mine.get()), STATUS_OK);
    SpAIBinder fromB = getBinder(b.get(), kNewToken);
    EXPECT_TRUE(AIBinder_isRemote(fromB.get()));
    EXPECT_EQ(hold(rootOfA.get(), fromB.get()), STATUS_INVALID_OPERATION);
  }
  int32_t pid = 0;
  EXPECT_EQ(callInt(b.get(), kCaller, nullptr, &pid), STATUS_OK);
  EXPECT_EQ(pid, getpid());
  EXPECT_TRUE(eventually([&] { return liveTokens() == before + 1; }));

  ASSERT_EQ(ABinderHost_disconnect(b.get()), STATUS_OK);
  EXPECT_TRUE(eventually([&] { return !AIBinder_isAlive(rootOfA.get()); }));
  ASSERT_EQ(ABinderHost_disconnect(rootOfA.get()), STATUS_OK);
  EXPECT_EQ(liveTokens(), before);
}

}  // namespace
}  // namespace transport_test
