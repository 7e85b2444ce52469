// A user's test built only against the installed package's `testing` component: a mock service
// served over a socket pair, and a client callback on a NoOp base.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/NoOpZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairTest.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

namespace zt = aidl::vendor::zelto::hardware::ztchipsrvsat;
using testing::_;
using testing::DoAll;
using testing::SetArgPointee;

using InstalledDoublesTest = zt::SocketPairTest<testing::StrictMock<zt::MockZtChipSrvSat>>;

TEST_F(InstalledDoublesTest, ServesAMockAndTakesACallback) {
  EXPECT_CALL(*service, testTtCp("ping", _))
      .WillOnce(DoAll(SetArgPointee<1>("pong"), zt::ReturnOk()));
  EXPECT_CALL(*service, setCallback(_));
  std::string answer;
  ASSERT_TRUE(client->testTtCp("ping", &answer).isOk());
  EXPECT_EQ(answer, "pong");
  EXPECT_TRUE(client->setCallback(ndk::SharedRefBase::make<zt::NoOpZtChipSrvSatCallback>()).isOk());
}

}  // namespace
