// The object model and the call frame: binders and interface objects, the meta-transactions and
// their caches, statuses on two-way replies, and callbacks passed through the chip service.
#include <android/binder_ibinder.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>
#include <ztchipsrvsat_method_table.h>

#include <atomic>
#include <cctype>
#include <thread>

#include "responding_service.h"
#include "test_support.h"

namespace ztchip_test {
namespace {

using ::ndk::ScopedAStatus;
using ::ndk::SharedRefBase;
using ::ndk::SpAIBinder;

// Runs proxies against local binders in the same process and checks what passes between them
// besides plain arguments. Recording stubs note the calls that reach the object, while
// TransactionLog counts what the proxies really send, so a test can tell an answer from a proxy's
// cache from one given by the other side. Some tests skip the proxy and send raw transactions, to
// see the handler's reply as it is laid out in the parcel.
TEST(ObjectModel, AsBinderIsStableWhileHeldAndRemadeAfterRelease) {
  auto stub = SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  const AIBinder* first = nullptr;
  {
    // The stub itself does not keep its binder alive, held does. While it lives, asBinder returns
    // the same pointer; after this scope a new binder is made. The new one could land on the old
    // address, so the test compares nothing with first afterwards and checks only that calls still
    // reach the stub.
    SpAIBinder held = stub->asBinder();
    first = held.get();
    EXPECT_EQ(stub->asBinder().get(), first);
    EXPECT_FALSE(AIBinder_isRemote(held.get()));
  }
  SpAIBinder again = stub->asBinder();
  ASSERT_NE(again.get(), nullptr);
  auto proxy = SharedRefBase::make<BpBdChipSrvSatCallback>(again);
  EXPECT_TRUE(proxy->bdSendData(1, 2, {3}).isOk());
  EXPECT_EQ(stub->calls(), std::vector<std::string>{"bdSendData(1, 2, [3])"});
}

TEST(ObjectModel, FromBinder) {
  auto stub = SharedRefBase::make<RecordingZtChipSrvSat>();
  auto other = SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  // A local binder of the right class leads back to the object itself, with no proxy in between. A
  // binder of another class and a null binder both give null.
  EXPECT_EQ(IZtChipSrvSat::fromBinder(stub->asBinder()).get(), stub.get());
  EXPECT_EQ(IZtChipSrvSat::fromBinder(other->asBinder()), nullptr);
  EXPECT_EQ(IZtChipSrvSat::fromBinder(SpAIBinder()), nullptr);
}

TEST(ObjectModel, InterfacesInParcels) {
  ::ndk::ScopedAParcel parcel(AParcel_create());
  auto stub = SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  auto fallback = SharedRefBase::make<IZtChipSrvSatCallbackDefault>();
  ASSERT_EQ(IZtChipSrvSatCallback::writeToParcel(parcel.get(), nullptr), STATUS_OK);
  // The default object has no binder of its own, so it is written as a null one and reads back as
  // nullptr.
  ASSERT_EQ(IZtChipSrvSatCallback::writeToParcel(parcel.get(), fallback), STATUS_OK);
  ASSERT_EQ(IZtChipSrvSatCallback::writeToParcel(parcel.get(), stub), STATUS_OK);
  // Reading starts where the last write ended unless the position is set back.
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);

  // Starts out non-null so that reading a null must be seen to overwrite it; the same is done
  // before the second read.
  std::shared_ptr<IZtChipSrvSatCallback> read = stub;
  EXPECT_EQ(IZtChipSrvSatCallback::readFromParcel(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(read, nullptr);
  read = stub;
  EXPECT_EQ(IZtChipSrvSatCallback::readFromParcel(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(IZtChipSrvSatCallback::readFromParcel(parcel.get(), &read), STATUS_OK);
  EXPECT_EQ(read.get(), stub.get());
  // Past the end: the read's code, the instance untouched.
  EXPECT_EQ(IZtChipSrvSatCallback::readFromParcel(parcel.get(), &read), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(read.get(), stub.get());
}

TEST(MetaTransactions, EveryHandlerAnswersVersionAndHash) {
  auto bd = SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  auto callback = SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  auto service = SharedRefBase::make<RecordingZtChipSrvSat>();
  const std::string hash = ztchipsrvsat_definition::kInterfaceHash;
  // The hash must be 40 lowercase hex digits, and the constants of all three interfaces must agree
  // with the definition.
  ASSERT_EQ(hash.size(), 40u);
  for (char c : hash) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << hash;
  EXPECT_EQ(IZtChipSrvSat::hash, hash);
  EXPECT_EQ(IZtChipSrvSatCallback::hash, hash);
  EXPECT_EQ(IBdChipSrvSatCallback::hash, hash);

  for (const SpAIBinder& binder : {bd->asBinder(), callback->asBinder(), service->asBinder()}) {
    // Names the interface in a failure message, as the three binders share one loop body.
    SCOPED_TRACE(AIBinder_Class_getDescriptor(AIBinder_getClass(binder.get())));
    // 0xFFFFFF asks for the version and 0xFFFFFE for the hash. Both replies hold a status header
    // first and then the value, so the header has to be read before the int32 or the string.
    RawReply version = transactRaw(binder.get(), 0xFFFFFF, nullptr);
    ASSERT_EQ(version.status, STATUS_OK);
    AStatus* status = nullptr;
    ASSERT_EQ(AParcel_readStatusHeader(version.reply, &status), STATUS_OK);
    EXPECT_TRUE(AStatus_isOk(status));
    // Reading the header allocates the status and hands it to the caller, which must delete it
    // before the variable is used again for the hash reply.
    AStatus_delete(status);
    int32_t value = 0;
    ASSERT_EQ(AParcel_readInt32(version.reply, &value), STATUS_OK);
    EXPECT_EQ(value, 2);

    RawReply hashReply = transactRaw(binder.get(), 0xFFFFFE, nullptr);
    ASSERT_EQ(hashReply.status, STATUS_OK);
    ASSERT_EQ(AParcel_readStatusHeader(hashReply.reply, &status), STATUS_OK);
    EXPECT_TRUE(AStatus_isOk(status));
    AStatus_delete(status);
    std::string text;
    ASSERT_EQ(AParcel_readString(hashReply.reply, &text, ::ndk::AParcel_stdStringAllocator),
              STATUS_OK);
    EXPECT_EQ(text, hash);
  }
  // The handler answers these codes by itself, so the service's recorder sees nothing.
  EXPECT_TRUE(service->calls().empty());
}

TEST(MetaTransactions, ProxyAsksOnceThenAnswersFromItsCache) {
  auto stub = SharedRefBase::make<RecordingZtChipSrvSat>();
  auto proxy = SharedRefBase::make<BpZtChipSrvSat>(stub->asBinder());
  TransactionLog log;
  for (int i = 0; i < 2; ++i) {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, 2);
    EXPECT_EQ(hash, IZtChipSrvSat::hash);
  }
  // One transaction for the version and one for the hash in the first round, none in the second.
  // Taking the log also empties it, so the next count starts from zero.
  EXPECT_EQ(log.take().size(), 2u);

  // A new proxy has an empty cache. Ten threads ask for the hash at once, and all must get the
  // right text although only one transaction is sent. If the check and the filling of the cache
  // were not guarded together, several threads could find it empty and each ask.
  auto fresh = SharedRefBase::make<BpZtChipSrvSat>(stub->asBinder());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&] {
      std::string hash;
      if (fresh->getInterfaceHash(&hash).isOk() && hash == IZtChipSrvSat::hash) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 10);
  EXPECT_EQ(log.take().size(), 1u);
}

TEST(MetaTransactions, FailedAskIsRepeatedNextTime) {
  FailingBinder refusing(STATUS_FAILED_TRANSACTION);
  auto proxy = SharedRefBase::make<BpBdChipSrvSatCallback>(refusing.binder());
  TransactionLog log;
  for (int i = 0; i < 2; ++i) {
    int32_t version = 5;
    EXPECT_EQ(proxy->getInterfaceVersion(&version).getStatus(), STATUS_FAILED_TRANSACTION);
    EXPECT_EQ(version, 5);
  }
  // Both rounds went over the binder: a failure is not remembered, and version keeps its 5 each
  // time.
  EXPECT_EQ(log.take().size(), 2u);
}

TEST(TwoWay, RemoteStatusReachesTheCallerUnchanged) {
  auto stub = SharedRefBase::make<RecordingZtChipSrvSat>();
  auto proxy = SharedRefBase::make<BpZtChipSrvSat>(stub->asBinder());
  struct Case {
    const char* name;
    // A factory and not a status, because ScopedAStatus can only be moved and each case needs
    // several: one for every call on the stub and one to compare with.
    std::function<ScopedAStatus()> make;
  };
  const Case cases[] = {
      {"exception with message",
       [] { return ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad arg"); }},
      {"service-specific error",
       [] { return ScopedAStatus::fromServiceSpecificErrorWithMessage(-42, "chip busy"); }},
      {"transport code", [] { return ScopedAStatus::fromStatus(STATUS_PERMISSION_DENIED); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stub->setStatus(c.make);
    ScopedAStatus expected = c.make();
    std::string text = "untouched";
    int32_t number = -1;
    ScopedAStatus got = proxy->testTtCp("x", &text);
    EXPECT_EQ(got.getExceptionCode(), expected.getExceptionCode());
    EXPECT_EQ(got.getServiceSpecificError(), expected.getServiceSpecificError());
    EXPECT_EQ(got.getStatus(), expected.getStatus());
    EXPECT_STREQ(got.getMessage(), expected.getMessage());
    // With a status other than OK, the caller's out parameters keep what they held.
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(proxy->getSatType(&number).getExceptionCode(), expected.getExceptionCode());
    EXPECT_EQ(number, -1);
  }
}

TEST(TwoWay, OkStatusWithUntouchedResultGivesZeroOrEmpty) {
  auto stub = SharedRefBase::make<RecordingZtChipSrvSat>();
  // The stub now returns OK without writing its results. The caller's old values are not sent
  // along, so the handler's own empty string and 0 come back and replace "untouched" and -1.
  stub->setFillResults(false);
  auto proxy = SharedRefBase::make<BpZtChipSrvSat>(stub->asBinder());
  std::string text = "untouched";
  int32_t number = -1;
  ASSERT_TRUE(proxy->testChipSat("a", "b", "c", &text).isOk());
  ASSERT_TRUE(proxy->getSatType(&number).isOk());
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(stub->calls().front(), "testChipSat(\"a\", \"b\", \"c\")");
}

TEST(Callbacks, RegisteredThroughAProxyTheyArriveAsTheStubItself) {
  auto service = SharedRefBase::make<RespondingService>();
  std::shared_ptr<IZtChipSrvSat> client = SharedRefBase::make<BpZtChipSrvSat>(service->asBinder());
  auto callback = SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  auto bd = SharedRefBase::make<RecordingBdChipSrvSatCallback>();

  ASSERT_TRUE(client->setCallback(callback).isOk());
  ASSERT_TRUE(client->bdSetCallback(bd).isOk());
  // The callback crossed the proxy as a binder, but as that binder is local, the service gets the
  // original object back and the pointers are equal.
  EXPECT_EQ(service->heldCallback().get(), callback.get());
  EXPECT_EQ(service->heldBdCallback().get(), bd.get());

  // Each request carries its own serial number, 7, 8 and 9, which comes back as the first field of
  // the response record. That ties every recorded response to the request that caused it.
  ASSERT_TRUE(client->dial(7, "+10").isOk());
  ASSERT_TRUE(client->getCurrentCalls(8).isOk());
  ASSERT_TRUE(client->getRegistrationState(9).isOk());
  ASSERT_TRUE(client->bdSendData(-1, 2, allBytes()).isOk());
  EXPECT_EQ(callback->calls(),
            (std::vector<std::string>{
                "dialResponse(" + SatResponseInfo{7, 0, 0}.toString() + ")",
                "getCurrentCallsResponse(" + SatResponseInfo{8, 0, 0}.toString() + ", " +
                    describe(sampleCalls()) + ")",
                "getRegistrationStateResponse(" + SatResponseInfo{9, 0, 0}.toString() + ", " +
                    sampleRegState().toString() + ")",
            }));
  EXPECT_EQ(bd->calls(),
            std::vector<std::string>{"bdSendData(-1, 2, " + describe(allBytes()) + ")"});

  // Null is a valid argument here and makes the service drop the callback it held.
  ASSERT_TRUE(client->setCallback(nullptr).isOk());
  ASSERT_TRUE(client->bdSetCallback(nullptr).isOk());
  EXPECT_EQ(service->heldCallback(), nullptr);
  EXPECT_EQ(service->heldBdCallback(), nullptr);
}

class DumpingService : public RecordingZtChipSrvSat {
 public:
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    dumpedFd = fd;
    // args may be read only when numArgs is above zero.
    dumpedArgs = numArgs > 0 ? args[0] : "";
    return STATUS_OK;
  }
  binder_status_t handleShellCommand(int, int, int, const char**, uint32_t) override {
    shellCalled = true;
    // Differs from the STATUS_OK expected of the proxy, so a forwarded command would show in the
    // status as well as in shellCalled.
    return STATUS_BAD_VALUE;
  }
  int dumpedFd = -1;
  std::string dumpedArgs;
  bool shellCalled = false;
};

TEST(ObjectModel, DumpReachesTheObjectButShellCommandsStayOnTheProxy) {
  auto service = SharedRefBase::make<DumpingService>();
  auto proxy = SharedRefBase::make<BpZtChipSrvSat>(service->asBinder());
  const char* args[] = {"--verbose"};
  EXPECT_EQ(proxy->dump(2, args, 1), STATUS_OK);
  EXPECT_EQ(service->dumpedFd, 2);
  EXPECT_EQ(service->dumpedArgs, "--verbose");
  // The proxy answers STATUS_OK from its own side, and the service's override is not run.
  EXPECT_EQ(proxy->handleShellCommand(0, 1, 2, args, 1), STATUS_OK);
  EXPECT_FALSE(service->shellCalled);
  EXPECT_FALSE(proxy->isRemote());  // a proxy over a local binder
}

}  // namespace
}  // namespace ztchip_test
