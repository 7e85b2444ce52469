// The three interfaces of the binding library across two processes: this test process is the
// client and registers its callbacks; transport_e2e_helper serves the chip service. Every case
// runs over each link: a Unix socket pair, and TCP (TLS over IPv4 and IPv6, and plain).
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <binder_host/testing.h>
#include <binder_host/transport.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "network_peer.h"

namespace transport_test {
namespace {

using namespace aidl::vendor::zelto::hardware::ztchipsrvsat;
using ndk::ScopedAStatus;
using ndk::SpAIBinder;

// Joins with commas and no spaces: {5, 4, 0} gives "5,4,0", and an empty list an empty string. The
// expected lines in the tests are written in this form.
std::string ints(std::initializer_list<int32_t> values) {
  std::string s;
  for (int32_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}
std::string str(const SatResponseInfo& i) {
  return ints({i.firstInt, i.secondInt, i.thirdInt});
}
int32_t num(SatIndicationType t) {
  return static_cast<int32_t>(t);
}
int32_t num(SatRadioState s) {
  return static_cast<int32_t>(s);
}

// Records every call, in arrival order, as one line.
class Events {
 public:
  // Called from callbacks while the test thread may be in waitFor(); the lock guards the list, and
  // each new event wakes the waiter to count again.
  void add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // The events once there are `count` of them (bounded wait).
  std::vector<std::string> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait ends at `count` or more events, or after 20 seconds. Either way the caller gets a
    // copy of all that has arrived, so comparing it with the expected list shows missing, extra
    // and misplaced lines alike.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }
  // Call it only when every event of the previous round has arrived; a late one would be counted
  // in the next round.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Turns each callback into one line of text, the method's short name and then its arguments, and
// hands it to the private add(). A test can then compare a whole conversation as a list of
// strings.
class Callback : public BnZtChipSrvSatCallback {
 public:
  // The Events object is borrowed and must outlive every call made to this callback.
  explicit Callback(Events* events) : e_(events) {}
  ScopedAStatus dialResponse(const SatResponseInfo& i) override { return add("dial " + str(i)); }
  ScopedAStatus getCurrentCallsResponse(const SatResponseInfo& i,
                                        const std::vector<SatCall>& calls) override {
    std::string s = "calls " + str(i);
    // One bracket per call, with y or n for the flag: two calls named "call 2" with the flag set
    // give "calls 2,0,0 [call 2 y] [call 2 y]".
    for (const SatCall& c : calls) s += " [" + c.sixthString + (c.secondBool ? " y]" : " n]");
    return add(s);
  }
  ScopedAStatus acceptCallResponse(const SatResponseInfo& i) override {
    return add("accept " + str(i));
  }
  ScopedAStatus hangupCallResponse(const SatResponseInfo& i) override {
    return add("hangup " + str(i));
  }
  ScopedAStatus getLastCallFailCauseResponse(const SatResponseInfo& i,
                                             const SatLastCallFailCauseInfo& c) override {
    return add("failCause " + str(i) + " " + ints({c.firstInt, c.secondInt}));
  }
  ScopedAStatus sendSmsResponse(const SatResponseInfo& i, const SatSendSmsResult& r) override {
    return add("sms " + str(i) + " " + ints({r.firstInt, r.secondInt}));
  }
  ScopedAStatus setPowerResponse(const SatResponseInfo& i) override {
    return add("power " + str(i));
  }
  ScopedAStatus requestRegistrationResponse(const SatResponseInfo& i) override {
    return add("registration " + str(i));
  }
  ScopedAStatus setIndicationFilterResponse(const SatResponseInfo& i) override {
    return add("filter " + str(i));
  }
  ScopedAStatus getSignalStrengthResponse(const SatResponseInfo& i, int32_t a, int32_t b) override {
    return add("signal " + str(i) + " " + ints({a, b}));
  }
  ScopedAStatus getRegistrationStateResponse(const SatResponseInfo& i,
                                             const SatRegStateResult& r) override {
    return add("regState " + str(i) + " " + ints({r.firstInt, r.secondInt}));
  }
  ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& i,
                                                const std::string& s) override {
    return add("stack " + str(i) + " " + s);
  }
  ScopedAStatus callStateChanged(SatIndicationType t) override {
    return add("callState " + ints({num(t)}));
  }
  ScopedAStatus callRing(SatIndicationType t) override { return add("ring " + ints({num(t)})); }
  ScopedAStatus downloadVoiceIndication(SatIndicationType t, int32_t n,
                                        const std::vector<uint8_t>& bytes) override {
    // The payload is appended as text, so the tests send printable bytes: "voice 7,3 pcm" is type
    // 7, the number 3 and the bytes of "pcm".
    return add("voice " + ints({num(t), n}) + " " + std::string(bytes.begin(), bytes.end()));
  }
  ScopedAStatus newSmsStatusReport(SatIndicationType t, int32_t a, int32_t b, int32_t c) override {
    return add("smsReport " + ints({num(t), a, b, c}));
  }
  ScopedAStatus newSms(SatIndicationType t, const std::vector<uint8_t>& bytes) override {
    return add("newSms " + ints({num(t)}) + " " + std::string(bytes.begin(), bytes.end()));
  }
  ScopedAStatus gpsRequireIndication(SatIndicationType t) override {
    return add("gps " + ints({num(t)}));
  }
  ScopedAStatus currentSignalStrength(SatIndicationType t, int32_t a, int32_t b) override {
    return add("currentSignal " + ints({num(t), a, b}));
  }
  ScopedAStatus registrationStateChanged(SatIndicationType t, const SatRegStateResult& r) override {
    return add("regChanged " + ints({num(t), r.firstInt, r.secondInt}));
  }
  ScopedAStatus configSignalInfoResponse(const SatResponseInfo& i) override {
    return add("config " + str(i));
  }
  ScopedAStatus startDtmfResponse(const SatResponseInfo& i) override {
    return add("startDtmf " + str(i));
  }
  ScopedAStatus stopDtmfResponse(const SatResponseInfo& i) override {
    return add("stopDtmf " + str(i));
  }
  ScopedAStatus radioStateChanged(SatIndicationType t, SatRadioState s) override {
    return add("radioChanged " + ints({num(t), num(s)}));
  }
  ScopedAStatus getRadioStateResponse(const SatResponseInfo& i, SatRadioState s) override {
    return add("radio " + str(i) + " " + ints({num(s)}));
  }

 private:
  // Every override of this class ends here, still inside the incoming transaction, where the
  // calling pid is the caller's. A call that never left this process gets a suffix that no
  // expected line has, so the comparison in the test fails. The status returned is ok even then.
  ScopedAStatus add(std::string event) {
    // The caller is the service process, through this process's transport.
    if (AIBinder_getCallingPid() == getpid()) event += " (called locally!)";
    e_->add(std::move(event));
    return ScopedAStatus::ok();
  }
  Events* e_;
};

// The second callback interface. The test gives it the same Events as Callback, so the order of
// arrival is checked across both interfaces and not just within each.
class BdCallback : public BnBdChipSrvSatCallback {
 public:
  explicit BdCallback(Events* events) : e_(events) {}
  ScopedAStatus bdSendData(int32_t a, int32_t b, const std::vector<uint8_t>& bytes) override {
    e_->add("bd " + ints({a, b}) + " " + std::string(bytes.begin(), bytes.end()));
    return ScopedAStatus::ok();
  }
  ScopedAStatus bdEphSendData(int32_t a, int32_t b, const std::vector<uint8_t>& bytes) override {
    e_->add("bdEph " + ints({a, b}) + " " + std::string(bytes.begin(), bytes.end()));
    return ScopedAStatus::ok();
  }

 private:
  Events* e_;
};

// Copies the characters without a terminator: "pcm" becomes three bytes.
std::vector<uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// One way of reaching the service. `tls` counts only when `listen` is set; the socket pair ignores
// it.
struct LinkCase {
  const char* name;
  const char* listen;  // null: a Unix socket pair
  bool tls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in LinkCase's namespace.
// Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const LinkCase& link, std::ostream* os) {
  *os << link.name;
}

// Each test gets its own service process and session: SetUp() starts the helper for the link,
// obtains the root binder and wraps it in a proxy, and TearDown() undoes this in reverse and
// checks that the helper exited with 0. A test that stops or kills the service must set stopped_,
// or TearDown() would expect that clean exit over TCP.
class ChipServiceTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  // Made once for the whole suite, so the cases of all four links share the same certificates.
  static void SetUpTestSuite() { credentials_ = new TestCredentials; }
  static void TearDownTestSuite() {
    delete credentials_;
    credentials_ = nullptr;
  }

  void SetUp() override {
    if (!overTcp()) {
      int sv[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
      // The child serves sv[1], and this process closes its own copy right after. If it stayed
      // open here, the child's death would not show as end of stream on sv[0].
      child_ = ChildProcess::spawn({}, sv[1], -1, TRANSPORT_E2E_HELPER);
      ::close(sv[1]);
      ASSERT_TRUE(child_.valid());
      AIBinder* root = nullptr;
      ASSERT_EQ(ABinderHost_joinSocketPair(sv[0], nullptr, &root), STATUS_OK);
      binder_.set(root);
    } else {
      // Certificates come from a temporary directory; if that could not be made, the test stops
      // here and not in a confusing TLS failure.
      ASSERT_TRUE(credentials_->pki.ok());
      const std::vector<std::string> args =
          GetParam().tls ? credentials_->serverArgs() : std::vector<std::string>{"--plain"};
      // The listen addresses ask for port 0, which lets the system choose a free port. connect()
      // therefore uses the address that listening_ reports, not the one in the parameter.
      ASSERT_TRUE(listening_.start(TRANSPORT_E2E_HELPER, GetParam().listen, args));
      binder_ = connect(0);
      ASSERT_NE(binder_.get(), nullptr);
    }
    service_ = IZtChipSrvSat::fromBinder(binder_);
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override {
    // The observer's cookie is a local of the test body, which is gone by now, so the observer is
    // removed before the calls below.
    ABinderHost_setTransactionObserver(nullptr, nullptr);
    service_.reset();
    // After a test that killed the service the session has already ended, so there is nothing to
    // disconnect. Over a socket pair the helper is expected to exit by itself once its only
    // session ends, so its exit code is checked only on this path.
    if (AIBinder_isAlive(binder_.get())) {
      EXPECT_EQ(ABinderHost_disconnect(binder_.get()), STATUS_OK);
      if (!overTcp()) {
        EXPECT_EQ(exitCode(child_.wait()), 0);
      }
    }
    // A TCP service can hold several sessions, as the silent-peer test shows, so it is ended by
    // finish() and not by the disconnect. One that was killed on purpose has no clean exit code to
    // check.
    if (overTcp() && !stopped_) {
      EXPECT_EQ(exitCode(listening_.finish()), 0);
    }
  }

  bool overTcp() const { return GetParam().listen != nullptr; }
  ChildProcess& serviceProcess() { return overTcp() ? listening_.child() : child_; }
  // A new session with the TCP service; `deathDetectionMs` 0 for the default.
  SpAIBinder connect(uint32_t deathDetectionMs) {
    // Zeroed first, so options not set here hold 0.
    ABinderHost_NetworkOptions options{};
    if (GetParam().tls) {
      options = credentials_->clientOptions();
    } else {
      options.insecurePlaintext = 1;
    }
    // Set after the branch, because clientOptions() replaces the whole struct.
    options.deathDetectionMs = deathDetectionMs;
    AIBinder* root = nullptr;
    const binder_status_t status =
        ABinderHost_connectAddress(listening_.address().c_str(), &options, &root);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the callers stop when they find the binder null.
    EXPECT_EQ(status, STATUS_OK);
    return SpAIBinder(root);
  }

  static TestCredentials* credentials_;
  ChildProcess child_;
  ListeningService listening_;
  bool stopped_ = false;  // the service was stopped or killed on purpose
  SpAIBinder binder_;
  std::shared_ptr<IZtChipSrvSat> service_;
};

TestCredentials* ChipServiceTest::credentials_ = nullptr;

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Links, ChipServiceTest,
                         ::testing::Values(LinkCase{"unix", nullptr, false},
                                           LinkCase{"tcp4_tls", "tcp:127.0.0.1:0", true},
                                           LinkCase{"tcp6_tls", "tcp:[::1]:0", true},
                                           LinkCase{"tcp4_plain", "tcp:127.0.0.1:0", false}),
                         [](const ::testing::TestParamInfo<LinkCase>& link) {
                           return std::string(link.param.name);
                         });

TEST_P(ChipServiceTest, ServiceAnswersThroughCallbacksOfTheClientProcess) {
  // Declared before the callbacks that point to it, so it is destroyed after the test's references
  // to them.
  Events events;
  auto callback = ndk::SharedRefBase::make<Callback>(&events);
  auto bdCallback = ndk::SharedRefBase::make<BdCallback>(&events);
  ASSERT_TRUE(service_->setCallback(callback).isOk());
  ASSERT_TRUE(service_->bdSetCallback(bdCallback).isOk());

  // Every one-way request, in order; each answer comes back through a callback, in order.
  const struct {
    // Each row is a request and the lines it must produce, in order. The requests carry different
    // numbers that their answers repeat, so an answer to the wrong request shows: acceptCall(3)
    // must give "accept 3,0,0".
    std::function<ScopedAStatus()> request;
    std::vector<std::string> answers;
  } cases[] = {
      {[&] { return service_->dial(5, "0123"); }, {"dial 5,4,0", "callState 5", "ring 6"}},
      {[&] { return service_->getCurrentCalls(2); }, {"calls 2,0,0 [call 2 y] [call 2 y]"}},
      {[&] { return service_->acceptCall(3); }, {"accept 3,0,0"}},
      {[&] { return service_->hangupCall(4); }, {"hangup 4,0,0"}},
      {[&] { return service_->getLastCallFailCause(6); }, {"failCause 6,0,0 6,42"}},
      {[&] { return service_->sendUplinkVoice(7, bytes("pcm")); }, {"voice 7,3 pcm"}},
      {[&] { return service_->sendSms(8, "hello"); },
       {"sms 8,0,0 8,5", "newSms 8 hello", "smsReport 8,1,2,3"}},
      {[&] { return service_->setGpsInfo(31.5, 121.25); }, {"gps 31"}},
      {[&] { return service_->setPower(1, 2, 3); }, {"power 1,2,3"}},
      {[&] { return service_->requestRegistration(9); },
       {"registration 9,0,0", "regChanged 9,9,7"}},
      {[&] { return service_->setIndicationFilter(10, 11); }, {"filter 10,11,0"}},
      {[&] { return service_->getSignalStrength(12); },
       {"signal 12,0,0 12,-12", "currentSignal 12,-12,12"}},
      {[&] { return service_->getRegistrationState(13); }, {"regState 13,0,0 13,0"}},
      {[&] { return service_->getProtocolStackVersion(14); }, {"stack 14,0,0 stack 14"}},
      {[&] {
         return service_->configSignalInfo(15, 16, {1, 2, 3});
       },
       {"config 15,16,3"}},
      {[&] { return service_->startDtmf(17, "12#"); }, {"startDtmf 17,3,0"}},
      {[&] { return service_->stopDtmf(18); }, {"stopDtmf 18,0,0"}},
      {[&] { return service_->getRadioState(19); }, {"radio 19,0,0 19", "radioChanged 19,20"}},
      {[&] { return service_->bdSendData(20, 21, bytes("bd-data")); }, {"bd 20,21 bd-data"}},
      {[&] { return service_->bdEphSendData(22, 23, bytes("eph")); }, {"bdEph 22,23 eph"}},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // The requests go out without waiting for answers; isOk() says only that each was sent. The 20
    // rows add up to 27 lines, compared as one list, so order is checked between requests too.
    ASSERT_TRUE(c.request().isOk());
    expected.insert(expected.end(), c.answers.begin(), c.answers.end());
  }
  EXPECT_EQ(events.waitFor(expected.size()), expected);

  // Many requests: nothing lost, duplicated or reordered.
  events.clear();
  expected.clear();
  // Each request has its own number, so a lost, repeated or swapped answer changes the list at a
  // known place.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(service_->acceptCall(i).isOk());
    expected.push_back("accept " + ints({i, 0, 0}));
  }
  EXPECT_EQ(events.waitFor(expected.size()), expected);
}

TEST_P(ChipServiceTest, TwoWayCallsCarryResultsAndStatuses) {
  // Each expected text names the method as well as the argument, so a call sent to the wrong
  // method fails even though all of them return strings.
  const struct {
    std::function<ScopedAStatus(std::string*)> call;
    const char* expected;
  } cases[] = {
      {[&](std::string* out) { return service_->testTtCp("a", out); }, "cp:a"},
      {[&](std::string* out) { return service_->testTtPdet("b", out); }, "pdet:b"},
      {[&](std::string* out) { return service_->testTtPa("c", out); }, "pa:c"},
      {[&](std::string* out) { return service_->testTtRssi("d", out); }, "rssi:d"},
      {[&](std::string* out) { return service_->sendAtMsg("AT+X", out); }, "at:AT+X"},
      {[&](std::string* out) { return service_->testChipSat("1", "2", "3", out); }, "1|2|3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    ASSERT_TRUE(c.call(&out).isOk());
    EXPECT_EQ(out, c.expected);
  }
  // A reply that carries an exception carries no result, so the caller's string must keep its old
  // value. The service's own code, 17, and its message must both survive the trip.
  std::string untouched = "untouched";
  ScopedAStatus failed = service_->sendAtMsg("fail", &untouched);
  EXPECT_EQ(failed.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(failed.getServiceSpecificError(), 17);
  EXPECT_STREQ(failed.getMessage(), "refused");
  EXPECT_EQ(untouched, "untouched");

  // The service sees this process, or over TCP a pid that is nobody's.
  int32_t pid = 0;
  // The test expects the helper to answer this call with the pid it sees as its caller.
  ASSERT_TRUE(service_->getSatType(&pid).isOk());
  if (overTcp()) {
    EXPECT_GE(pid, ABINDER_HOST_REMOTE_PID_FIRST);
  } else {
    EXPECT_EQ(pid, getpid());
  }
  // One-way requests without a registered callback: the caller still only learns "sent".
  EXPECT_TRUE(service_->dial(1, "x").isOk());
}

// Counts the version and hash requests sent to one binder; calls to others are ignored. AIDL gives
// these two methods the codes 0xFFFFFF and 0xFFFFFE. The counters are atomic because several
// threads may be calling at once, and `binder` is only compared, never used.
struct MetaCounter {
  const AIBinder* binder = nullptr;
  std::atomic<int> version{0};
  std::atomic<int> hash{0};
  static void observe(void* cookie, AIBinder* binder, transaction_code_t code, const AParcel*,
                      binder_flags_t) {
    auto* self = static_cast<MetaCounter*>(cookie);
    if (binder != self->binder) return;
    if (code == 0xFFFFFF) ++self->version;
    if (code == 0xFFFFFE) ++self->hash;
  }
};

TEST_P(ChipServiceTest, RemoteProxiesBehaveAsOnADevice) {
  MetaCounter counter;
  // Set before the observer is installed, so the first observed call is already compared with the
  // right binder.
  counter.binder = binder_.get();
  ABinderHost_setTransactionObserver(&MetaCounter::observe, &counter);

  // A new proxy for every fromBinder of a remote binder, all on the same handle.
  std::shared_ptr<IZtChipSrvSat> other = IZtChipSrvSat::fromBinder(binder_);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), service_.get());
  EXPECT_TRUE(service_->isRemote());
  EXPECT_TRUE(other->isRemote());
  EXPECT_EQ(service_->asBinder().get(), binder_.get());
  EXPECT_EQ(other->asBinder().get(), binder_.get());
  // A binder of another interface is not this one.
  EXPECT_EQ(IZtChipSrvSatCallback::fromBinder(binder_), nullptr);

  // Version and hash: asked once per proxy, then cached.
  int32_t version = 0;
  std::string hash;
  // Three rounds, yet both counters must read 1: only the first round may reach the service.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(service_->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(service_->getInterfaceHash(&hash).isOk());
  }
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, IZtChipSrvSat::hash);
  EXPECT_EQ(counter.version, 1);
  EXPECT_EQ(counter.hash, 1);
  // The cache belongs to the proxy and not to the binder: `other` has to ask for itself, which
  // takes the count from 1 to 2.
  ASSERT_TRUE(other->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(counter.version, 2);

  // Ten threads asking a fresh proxy for its hash make one transaction.
  std::shared_ptr<IZtChipSrvSat> fresh = IZtChipSrvSat::fromBinder(binder_);
  // service_ has already added 1, so the count starts again; `fresh` has nothing cached yet.
  counter.hash = 0;
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      std::string h;
      if (fresh->getInterfaceHash(&h).isOk() && h == IZtChipSrvSat::hash) ++right;
    });
  }
  for (std::thread& t : threads) t.join();
  // All ten must get the right hash although just one transaction is made, so the threads that
  // come late have to wait for the first one's answer and not read an unfinished cache.
  EXPECT_EQ(right, 10);
  EXPECT_EQ(counter.hash, 1);

  // dump reaches the remote object (not over TCP: no descriptor travels there); handleShellCommand
  // is not forwarded.
  int out[2];
  // O_NONBLOCK makes a read of the empty pipe return -1 at once; a blocking one would hang the
  // test. The write end stays open until the last check, so -1 means that nothing was written, and
  // not end of file, which would be 0.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
  const char* args[] = {"--verbose"};
  char text[64] = {};
  if (overTcp()) {
    EXPECT_EQ(service_->dump(out[1], args, 1), STATUS_INVALID_OPERATION);
    EXPECT_EQ(::read(out[0], text, sizeof text), -1);
  } else {
    EXPECT_EQ(service_->dump(out[1], args, 1), STATUS_OK);
    // One byte less than the zeroed buffer, so the text always ends in a null for the comparison
    // below.
    EXPECT_GT(::read(out[0], text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "chip service --verbose");
  }
  EXPECT_EQ(service_->handleShellCommand(-1, out[1], -1, nullptr, 0), STATUS_OK);
  EXPECT_EQ(::read(out[0], text, sizeof text), -1);  // nothing was written
  ::close(out[0]);
  ::close(out[1]);
}

// A global because the death recipients take a plain function, so their lambdas cannot capture.
// Both tests that use it reset it first, and it is atomic because the test thread polls it while a
// notice may arrive on another.
std::atomic<int> gDied{0};

TEST_P(ChipServiceTest, ServiceKilledDuringATwoWayCall) {
  gDied = 0;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) { ++gDied; });
  ASSERT_EQ(AIBinder_linkToDeath(binder_.get(), recipient, nullptr), STATUS_OK);
  // The call blocks in the service, so it runs on its own thread while this one does the killing.
  auto waiting = std::async(std::launch::async, [&] {
    std::string out;
    return service_->sendAtMsg("block", &out).getStatus();
  });
  // Gives the call time to reach the service, so that it is the wait for a reply that gets cut
  // short.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Set before the kill, so TearDown() knows of it even if an assertion below ends the test early.
  stopped_ = true;
  serviceProcess().kill(SIGKILL);
  // get() would wait without limit, so the bounded wait comes first: a call that never returns is
  // reported as a failure.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), STATUS_DEAD_OBJECT);

  // The failed call and the death notice need not come in a fixed order, so the notice is polled
  // for.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gDied == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(gDied, 1);
  std::string out;
  // Once the death is known, a one-way call fails too, whereas one to a living service learns only
  // that it was sent.
  EXPECT_EQ(service_->testTtCp("x", &out).getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(service_->dial(1, "x").getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_TRUE(service_->isRemote());
  // Disconnecting a session that is already dead succeeds and must not send a second death notice,
  // hence the count is checked again.
  EXPECT_EQ(ABinderHost_disconnect(binder_.get()), STATUS_OK);
  EXPECT_EQ(gDied, 1);
  AIBinder_DeathRecipient_delete(recipient);
}

// Over a network a peer may vanish without a word (its machine off, a cable out): a stopped
// service looks just so, and must count as dead within the client's death-detection time.
TEST_P(ChipServiceTest, SilentPeerCountsAsDeadWithinTheDetectionTime) {
  if (!overTcp()) GTEST_SKIP() << "a stopped peer over a Unix socket is alive, as on a device";
  constexpr uint32_t kDetectionMs = 1000;
  // A second session with a short limit of its own; the one from SetUp() keeps the default.
  SpAIBinder quick = connect(kDetectionMs);
  ASSERT_NE(quick.get(), nullptr);
  std::shared_ptr<IZtChipSrvSat> service = IZtChipSrvSat::fromBinder(quick);
  ASSERT_NE(service, nullptr);
  std::string out;
  // Shows that the session works before the service is stopped, so the later failure can be put
  // down to the silence.
  ASSERT_TRUE(service->testTtCp("x", &out).isOk());
  gDied = 0;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) { ++gDied; });
  ASSERT_EQ(AIBinder_linkToDeath(quick.get(), recipient, nullptr), STATUS_OK);

  stopped_ = true;
  // A stopped process keeps its sockets open, so no end of stream or reset arrives: silence is the
  // only sign. The signal may take effect after kill() returns, so the next line waits until the
  // process really is stopped and can no longer answer.
  serviceProcess().kill(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return isStopped(serviceProcess().pid()); }));
  const auto start = std::chrono::steady_clock::now();
  // A call made into the silence waits until the silence counts as death, no longer.
  EXPECT_EQ(service->testTtCp("y", &out).getStatus(), STATUS_DEAD_OBJECT);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The limit is 3000 ms: the 1000 ms of detection and 2000 ms of slack for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(kDetectionMs + 2000));
  EXPECT_TRUE(eventually([] { return gDied == 1; }));
  EXPECT_FALSE(AIBinder_isAlive(quick.get()));
  // The reason shows that the silence ended the session, and not some other error that also gives
  // STATUS_DEAD_OBJECT.
  EXPECT_STREQ(ABinderHost_sessionEndReason(quick.get()),
               "nothing heard from the peer within the death-detection time (it is stopped, or "
               "the network between is down)");
  AIBinder_DeathRecipient_delete(recipient);
  // SIGKILL ends even a stopped process, so none is left behind; stopped_ keeps TearDown() from
  // expecting a clean exit.
  serviceProcess().kill(SIGKILL);
}

// Who the service sees: over TLS the certificate it checked; never this machine's users.
TEST_P(ChipServiceTest, CallerIdentityIsWhatTheLinkProves) {
  std::string who;
  ASSERT_TRUE(service_->sendAtMsg("whoami", &who).isOk());
  if (!overTcp()) {
    // Over a socket pair the service must see this process's real uid and pid, and there is no
    // certificate or network address to report.
    EXPECT_EQ(who, "uid=" + std::to_string(getuid()) + " pid=" + std::to_string(getpid()) +
                       " fp=none cn=none subject=none from=none");
  } else if (GetParam().tls) {
    const std::string from =
        std::string(GetParam().listen).find('[') != std::string::npos ? "[::1]" : "127.0.0.1";
    // The fingerprint must be that of the client's own certificate, which ties the caller to the
    // key it proved in the handshake. The uid is the fixed remote one, whatever user runs the
    // test.
    EXPECT_EQ(who, "uid=" + std::to_string(ABINDER_HOST_REMOTE_UID) +
                       " pid=remote fp=" + credentials_->client.fingerprint +
                       " cn=client subject=CN=client from=" + from);
  } else {
    // Plain TCP proves nothing about the caller, so only the address it came from is filled in.
    EXPECT_EQ(who, "uid=" + std::to_string(ABINDER_HOST_REMOTE_UID) +
                       " pid=remote fp=none cn=none subject=none from=127.0.0.1");
  }
}

}  // namespace
}  // namespace transport_test
