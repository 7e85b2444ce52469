// A service's test: the example chip service (examples/service) served over a socket pair by
// SocketPairTest, its clients' callbacks played by mocks, so the test sees what the service sends
// back exactly as a client process would receive it.
#include "chip_service.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/CallCounter.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairTest.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "chip_conventions.h"

namespace {

namespace zt = aidl::vendor::zelto::hardware::ztchipsrvsat;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::NiceMock;

constexpr auto kPatience = std::chrono::seconds(10);  // only a broken build waits this long

class ChipServiceTest : public zt::SocketPairTest<ztchip_example::ChipService> {
 protected:
  // The service is shut down once no session reaches it any more, as its main() does.
  void TearDown() override {
    disconnect();
    service->shutdown();
    SocketPairTest::TearDown();
  }
};

TEST_F(ChipServiceTest, AnswersSetPowerWithTheRequestEchoed) {
  struct Case {
    int32_t on;
    int32_t error;
  };
  const Case cases[] = {{1, ztchip_example::kErrorNone},
                        {0, ztchip_example::kErrorNone},
                        {2, ztchip_example::kErrorInvalidArgument}};
  zt::CallCounter responses;
  // Nice: the indications that a power change brings are not this test's business.
  auto callback = ndk::SharedRefBase::make<NiceMock<zt::MockZtChipSrvSatCallback>>();
  ASSERT_TRUE(client->setCallback(callback).isOk());

  int32_t request = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "on=" << c.on);
    ++request;
    EXPECT_CALL(*callback, setPowerResponse(AllOf(Field(&zt::SatResponseInfo::secondInt, request),
                                                  Field(&zt::SatResponseInfo::thirdInt, c.error))))
        .WillOnce(responses.ReturnOkAndCount());
    ASSERT_TRUE(client->setPower(request, c.on, 0).isOk());
    ASSERT_TRUE(responses.waitFor(request - 40, kPatience));
  }
}

TEST_F(ChipServiceTest, EchoesBdDataToTheBdCallback) {
  zt::CallCounter echoes;
  auto bd = ndk::SharedRefBase::make<testing::StrictMock<zt::MockBdChipSrvSatCallback>>();
  EXPECT_CALL(*bd, bdSendData(3, 4, ElementsAre(0xab, 0xcd))).WillOnce(echoes.ReturnOkAndCount());
  EXPECT_CALL(*bd, bdEphSendData(5, 6, ElementsAre())).WillOnce(echoes.ReturnOkAndCount());

  ASSERT_TRUE(client->bdSetCallback(bd).isOk());
  ASSERT_TRUE(client->bdSendData(3, 4, {0xab, 0xcd}).isOk());
  ASSERT_TRUE(client->bdEphSendData(5, 6, {}).isOk());
  EXPECT_TRUE(echoes.waitFor(2, kPatience));
}

}  // namespace
