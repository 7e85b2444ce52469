// A client's test: DialClient against a MockZtChipSrvSat that SocketPairTest serves over a socket
// pair, so every call and every callback crosses the real wire path, as with a service process.
#include "dial_client.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/MockZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairTest.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

namespace zt = aidl::vendor::zelto::hardware::ztchipsrvsat;
using dial_example::DialClient;
using testing::_;
using testing::DoAll;
using testing::NotNull;
using testing::SaveArg;

constexpr auto kPatience = std::chrono::seconds(10);  // only a broken build waits this long

zt::SatResponseInfo response(int32_t serial, int32_t request, int32_t error) {
  zt::SatResponseInfo info;
  info.firstInt = serial;
  info.secondInt = request;
  info.thirdInt = error;
  return info;
}

class DialClientTest : public zt::SocketPairTest<testing::StrictMock<zt::MockZtChipSrvSat>> {
 protected:
  // The mock keeps the proxy of the client's callback that setCallback brought, as a service would.
  void expectRegistration() {
    EXPECT_CALL(*service, setCallback(NotNull()))
        .WillOnce(DoAll(SaveArg<0>(&registered_), zt::ReturnOk()));
  }

  void TearDown() override {
    registered_.reset();
    SocketPairTest::TearDown();
  }

  std::shared_ptr<zt::IZtChipSrvSatCallback> registered_;
};

TEST_F(DialClientTest, ReturnsTheAnswerToItsOwnRequest) {
  expectRegistration();
  EXPECT_CALL(*service, dial(7, "+8613800000000"))
      .WillOnce([&](int32_t request, const std::string&) {
        // An answer to another client's request comes first; the client must wait for its own.
        registered_->dialResponse(response(1, 99, 0));
        registered_->dialResponse(response(2, request, 0));
        return ndk::ScopedAStatus::ok();
      });

  DialClient dialer(client);
  ASSERT_TRUE(dialer.start().isOk());
  zt::SatResponseInfo answer;
  ASSERT_TRUE(dialer.dial(7, "+8613800000000", kPatience, &answer).isOk());
  EXPECT_EQ(answer, response(2, 7, 0));
}

TEST_F(DialClientTest, TimesOutWhenTheServiceNeverAnswers) {
  expectRegistration();
  EXPECT_CALL(*service, dial(3, _));  // answers ok and sends nothing back

  DialClient dialer(client);
  ASSERT_TRUE(dialer.start().isOk());
  zt::SatResponseInfo answer;
  EXPECT_EQ(dialer.dial(3, "112", std::chrono::milliseconds(50), &answer).getStatus(),
            STATUS_TIMED_OUT);
}

TEST_F(DialClientTest, FailsAtOnceWhenTheServiceIsGone) {
  expectRegistration();
  DialClient dialer(client);
  ASSERT_TRUE(dialer.start().isOk());

  disconnect();  // as if the service process had exited: the mock sees no dial
  zt::SatResponseInfo answer;
  EXPECT_EQ(dialer.dial(3, "112", kPatience, &answer).getStatus(), STATUS_DEAD_OBJECT);
}

}  // namespace
