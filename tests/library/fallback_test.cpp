// The process-wide default implementation. Installing one cannot be undone, so each test first
// checks the behaviour without it, then installs it.
#include <gtest/gtest.h>

#include "recorders.h"
#include "test_support.h"

namespace ztchip_test {
namespace {

using ::ndk::ScopedAStatus;
using ::ndk::SharedRefBase;

// Checks when a proxy turns to the default implementation: a remote answer of
// STATUS_UNKNOWN_TRANSACTION is passed on to it, while a dead object's status goes straight to the
// caller. Each test uses a different interface, since an installed default belongs to one
// interface and would otherwise leak into the tests that follow. The counting defaults keep a call
// count, so a test can tell an answer of theirs from one that came over the binder.
class CountingServiceDefault : public IZtChipSrvSatDefault {
 public:
  ScopedAStatus getSatType(int32_t* result) override {
    ++calls;
    *result = 31;
    return ScopedAStatus::fromServiceSpecificError(3);
  }
  std::atomic<int> calls{0};
};

// A binder that knows none of the chip service's codes: a BD callback stub.
TEST(Fallback, ChipServiceMethodUnknownToTheRemoteSide) {
  auto bd = SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  // The proxy is built directly around the foreign binder because fromBinder gives null when the
  // interface class differs.
  auto proxy = SharedRefBase::make<BpZtChipSrvSat>(bd->asBinder());
  int32_t number = -1;
  EXPECT_EQ(proxy->getSatType(&number).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(number, -1);
  int32_t version = -1;
  EXPECT_EQ(proxy->getInterfaceVersion(&version).isOk(), true);  // the BD handler answers it
  EXPECT_EQ(version, 2);

  EXPECT_FALSE(IZtChipSrvSat::setDefaultImpl(nullptr));
  auto first = SharedRefBase::make<IZtChipSrvSatDefault>();
  auto counting = SharedRefBase::make<CountingServiceDefault>();
  EXPECT_TRUE(IZtChipSrvSat::setDefaultImpl(first));
  // The ready-made default refuses with the same status, so the caller sees no difference and
  // number keeps its -1.
  EXPECT_EQ(proxy->getSatType(&number).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(number, -1);
  EXPECT_TRUE(IZtChipSrvSat::setDefaultImpl(counting));
  // A null is refused and leaves the installed default in place, while a second non-null one
  // replaces the first.
  EXPECT_FALSE(IZtChipSrvSat::setDefaultImpl(nullptr));
  EXPECT_EQ(IZtChipSrvSat::getDefaultImpl(), counting);

  ScopedAStatus status = proxy->getSatType(&number);
  EXPECT_EQ(status.getServiceSpecificError(), 3);
  // The default's out value arrives together with its error, 31 with code 3. An error status sent
  // back by a remote service would leave number alone.
  EXPECT_EQ(number, 31);
  EXPECT_EQ(counting->calls.load(), 1);
  EXPECT_TRUE(bd->calls().empty());
}

TEST(Fallback, MetaTransactionsRefusedByTheRemoteSide) {
  FailingBinder refusing(STATUS_UNKNOWN_TRANSACTION);
  auto proxy = SharedRefBase::make<BpZtChipSrvSatCallback>(refusing.binder());
  int32_t version = 9;
  EXPECT_EQ(proxy->getInterfaceVersion(&version).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(version, 9);

  ASSERT_TRUE(
      IZtChipSrvSatCallback::setDefaultImpl(SharedRefBase::make<IZtChipSrvSatCallbackDefault>()));
  TransactionLog log;
  for (int i = 0; i < 2; ++i) {
    version = 9;
    std::string hash = "x";
    EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
    EXPECT_TRUE(proxy->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, 0);
    EXPECT_EQ(hash, "");
  }
  // Two rounds of two questions make 4 transactions. Had the default's 0 and empty hash been
  // cached, the second round would have sent none.
  EXPECT_EQ(log.take().size(), 4u);  // nothing was cached
  // The ready-made default answers methods with -74 as well.
  EXPECT_EQ(proxy->callRing(static_cast<SatIndicationType>(1)).getStatus(),
            STATUS_UNKNOWN_TRANSACTION);
}

class CountingBdDefault : public IBdChipSrvSatCallbackDefault {
 public:
  ScopedAStatus bdEphSendData(int32_t, int32_t, const std::vector<uint8_t>& data) override {
    ++calls;
    lastSize = data.size();
    return ScopedAStatus::ok();
  }
  std::atomic<int> calls{0};
  std::atomic<size_t> lastSize{0};
};

TEST(Fallback, OnlyUnknownTransactionReachesTheDefault) {
  auto counting = SharedRefBase::make<CountingBdDefault>();
  ASSERT_TRUE(IBdChipSrvSatCallback::setDefaultImpl(counting));

  FailingBinder dead(STATUS_DEAD_OBJECT);
  auto deadProxy = SharedRefBase::make<BpBdChipSrvSatCallback>(dead.binder());
  EXPECT_EQ(deadProxy->bdEphSendData(1, 2, {1, 2, 3}).getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(counting->calls.load(), 0);

  FailingBinder unknown(STATUS_UNKNOWN_TRANSACTION);
  auto unknownProxy = SharedRefBase::make<BpBdChipSrvSatCallback>(unknown.binder());
  EXPECT_TRUE(unknownProxy->bdEphSendData(1, 2, {1, 2, 3}).isOk());
  EXPECT_EQ(counting->calls.load(), 1);
  EXPECT_EQ(counting->lastSize.load(), 3u);
  // CountingBdDefault does not override bdSendData, so the inherited refusal comes back.
  EXPECT_EQ(unknownProxy->bdSendData(1, 2, {}).getStatus(), STATUS_UNKNOWN_TRANSACTION);
}

}  // namespace
}  // namespace ztchip_test
