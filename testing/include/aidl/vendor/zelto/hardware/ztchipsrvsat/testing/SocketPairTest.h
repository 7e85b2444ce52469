// SocketPairTest<Service>: a GoogleTest fixture that makes a Service (an implementation of one of
// the interfaces, or one of the Mock classes), serves it over a socket pair in this process and
// hands the test a proxy to it, so the code under test talks to it over the real wire path.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/testing/SocketPairConnection.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

//   class DialerTest : public SocketPairTest<::testing::StrictMock<MockZtChipSrvSat>> {};
//   TEST_F(DialerTest, Dials) {
//     EXPECT_CALL(*service, dial(7, "+8613800000000"));
//     Dialer(client).dial(7, "+8613800000000");
//   }
template <typename Service>
class SocketPairTest : public ::testing::Test {
 protected:
  using Interface = InterfaceOf<Service>;

  void SetUp() override {
    service = makeService();
    ASSERT_NE(service, nullptr);
    connection_.emplace(service);
    ASSERT_EQ(connection_->status(), STATUS_OK) << "serving over a socket pair";
    client = connection_->remote();
  }

  // Ends the session before the test ends, so that a mock checks its expectations (when the last
  // reference goes) within the test that set them.
  void TearDown() override {
    client.reset();
    connection_.reset();
    service.reset();
  }

  // Override to construct the service with arguments.
  virtual std::shared_ptr<Service> makeService() { return ::ndk::SharedRefBase::make<Service>(); }

  // Ends the session as a service that went away would: calls through `client` then return
  // STATUS_DEAD_OBJECT.
  void disconnect() {
    if (connection_) connection_->disconnect();
  }

  std::shared_ptr<Service> service;   // the implementation, as the service process would hold it
  std::shared_ptr<Interface> client;  // its proxy, as a client process would get it

 private:
  std::optional<SocketPairConnection<Interface>> connection_;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
