// The test doubles that users link in their tests: the mocks' default answers and status actions
// across the wire, what SocketPairConnection holds and lets go of, and the NoOp callback bases.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/NoOpBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/NoOpZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/CallCounter.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairConnection.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairTest.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace zt = aidl::vendor::zelto::hardware::ztchipsrvsat;
using testing::_;
using testing::DoAll;
using testing::NiceMock;
using testing::SaveArg;
using testing::SetArgPointee;
using testing::StrictMock;

constexpr auto kPatience = std::chrono::seconds(10);  // only a broken build waits this long

static_assert(std::is_same_v<zt::InterfaceOf<zt::MockZtChipSrvSat>, zt::IZtChipSrvSat>);
static_assert(std::is_same_v<zt::InterfaceOf<NiceMock<zt::MockZtChipSrvSatCallback>>,
                             zt::IZtChipSrvSatCallback>);
static_assert(
    std::is_same_v<zt::InterfaceOf<zt::NoOpBdChipSrvSatCallback>, zt::IBdChipSrvSatCallback>);

using ServedMockTest = zt::SocketPairTest<StrictMock<zt::MockZtChipSrvSat>>;

TEST_F(ServedMockTest, TheClientIsAProxyOverTheSocket) {
  EXPECT_TRUE(client->isRemote());
  EXPECT_FALSE(service->isRemote());
  int32_t version = 0;
  ASSERT_TRUE(client->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, zt::kInterfaceVersion);
  std::string hash;
  ASSERT_TRUE(client->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, zt::kInterfaceHash);
}

// What each action makes of a two-way call, as the client sees it after the wire.
TEST_F(ServedMockTest, StatusActionsReachTheClient) {
  struct Case {
    const char* name;
    testing::Action<ndk::ScopedAStatus(const std::string&, std::string*)> action;
    binder_exception_t exception;
    binder_status_t status;
    int32_t serviceError;
    const char* result;
  };
  const Case cases[] = {
      {"ok with a result", DoAll(SetArgPointee<1>("pong"), zt::ReturnOk()), EX_NONE, STATUS_OK, 0,
       "pong"},
      {"service-specific error", zt::ReturnServiceSpecificError(5), EX_SERVICE_SPECIFIC, STATUS_OK,
       5, ""},
      {"transport status", zt::ReturnStatus(STATUS_PERMISSION_DENIED), EX_TRANSACTION_FAILED,
       STATUS_PERMISSION_DENIED, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_CALL(*service, testTtCp("ping", _)).WillOnce(c.action);
    std::string result;
    ndk::ScopedAStatus status = client->testTtCp("ping", &result);
    EXPECT_EQ(status.getExceptionCode(), c.exception) << status.getDescription();
    EXPECT_EQ(status.getStatus(), c.status);
    EXPECT_EQ(status.getServiceSpecificError(), c.serviceError);
    EXPECT_EQ(result, c.result);
  }
}

using NiceServedMockTest = zt::SocketPairTest<NiceMock<zt::MockZtChipSrvSat>>;

TEST_F(NiceServedMockTest, WithoutExpectationsEveryCallAnswersOkWithDefaults) {
  int32_t satType = -1;
  EXPECT_TRUE(client->getSatType(&satType).isOk());
  EXPECT_EQ(satType, 0);
  std::string result = "untouched";
  EXPECT_TRUE(client->testChipSat("a", "b", "c", &result).isOk());
  EXPECT_EQ(result, "");
  EXPECT_TRUE(client->setCallback(nullptr).isOk());
  // The direct call, without the wire, answers the same.
  EXPECT_TRUE(service->sendAtMsg("AT", &result).isOk());
}

// The session holds the served object and the objects passed over it, and lets go of all of them
// once it ends, so a mock is checked and freed where the test expects it.
TEST(SocketPairConnectionTest, LetsGoOfBothSidesObjectsWhenItEnds) {
  auto chip = ndk::SharedRefBase::make<NiceMock<zt::MockZtChipSrvSat>>();
  std::weak_ptr<zt::MockZtChipSrvSat> chipAlive = chip;
  auto callback = ndk::SharedRefBase::make<zt::NoOpZtChipSrvSatCallback>();
  std::weak_ptr<zt::NoOpZtChipSrvSatCallback> callbackAlive = callback;

  zt::SocketPairConnection<zt::IZtChipSrvSat> connection(chip);
  ASSERT_EQ(connection.status(), STATUS_OK);
  std::shared_ptr<zt::IZtChipSrvSatCallback> held;  // the service side's proxy of the callback
  EXPECT_CALL(*chip, setCallback(_)).WillOnce(DoAll(SaveArg<0>(&held), zt::ReturnOk()));
  ASSERT_TRUE(connection.remote()->setCallback(callback).isOk());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isRemote());

  connection.disconnect();
  std::string result;
  EXPECT_EQ(connection.remote()->testTtCp("ping", &result).getStatus(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(held->dialResponse({}).getStatus(), STATUS_DEAD_OBJECT);
  connection.disconnect();  // again: nothing more to do

  held.reset();
  testing::Mock::VerifyAndClearExpectations(chip.get());
  chip.reset();
  callback.reset();
  EXPECT_TRUE(chipAlive.expired());
  EXPECT_TRUE(callbackAlive.expired());
}

TEST(SocketPairConnectionTest, RefusesANullService) {
  zt::SocketPairConnection<zt::IZtChipSrvSat> connection(nullptr);
  EXPECT_EQ(connection.status(), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(connection.remote(), nullptr);
}

// A client that handles one callback method: whatever else the service sends is answered and
// dropped, and the session goes on in order.
class DialOnly : public zt::NoOpZtChipSrvSatCallback {
 public:
  ndk::ScopedAStatus dialResponse(const zt::SatResponseInfo& info) override {
    serials.push_back(info.firstInt);  // one-way calls arrive one at a time
    responses.count();
    return ndk::ScopedAStatus::ok();
  }
  std::vector<int32_t> serials;
  zt::CallCounter responses;
};

using NoOpCallbackTest = zt::SocketPairTest<DialOnly>;

TEST_F(NoOpCallbackTest, AnOverrideSeesItsCallsAndTheRestIsDropped) {
  zt::SatResponseInfo info;
  info.firstInt = 1;
  ASSERT_TRUE(client->dialResponse(info).isOk());
  ASSERT_TRUE(client->getCurrentCallsResponse(info, {zt::SatCall{}}).isOk());
  ASSERT_TRUE(client->registrationStateChanged(zt::SatIndicationType{0}, {}).isOk());
  ASSERT_TRUE(client->newSms(zt::SatIndicationType{0}, {1, 2, 3}).isOk());
  ASSERT_TRUE(client->getRadioStateResponse(info, zt::SatRadioState{1}).isOk());
  info.firstInt = 2;
  ASSERT_TRUE(client->dialResponse(info).isOk());
  ASSERT_TRUE(service->responses.waitFor(2, kPatience));
  EXPECT_EQ(service->serials, (std::vector<int32_t>{1, 2}));

  // Called directly, the methods it does not override answer ok as well.
  EXPECT_TRUE(service->hangupCallResponse(info).isOk());
  EXPECT_TRUE(service->currentSignalStrength(zt::SatIndicationType{0}, 1, 2).isOk());
  auto bd = ndk::SharedRefBase::make<zt::NoOpBdChipSrvSatCallback>();
  EXPECT_TRUE(bd->bdSendData(1, 2, {3}).isOk());
  EXPECT_TRUE(bd->bdEphSendData(1, 2, {}).isOk());
}

}  // namespace
