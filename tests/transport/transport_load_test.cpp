// 32 client processes, each making 1,000 mixed calls (two-way, one-way in order, nested
// callbacks, caller identity) against one service process; each client checks every answer and
// that its one-way calls arrived exactly once, in order.
#include <android/binder_auto_utils.h>
#include <binder_host/transport.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_service.h"

namespace transport_test {
namespace {

TEST(TransportLoadTest, ManyClientProcessesLoseAndDuplicateNothing) {
  constexpr int kClients = 32;
  constexpr int kCalls = 1000;
  char dir[] = "/tmp/transport_load.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/service";

  ChildProcess server = ChildProcess::spawn({"serve-path", path});
  ASSERT_TRUE(server.valid());
  AIBinder* probe = nullptr;
  for (int i = 0; i < 2000 && ABinderHost_connect(path.c_str(), &probe) != STATUS_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(probe, nullptr);
  ndk::SpAIBinder service(probe);
  ASSERT_TRUE(AIBinder_associateClass(service.get(), serviceClass()));

  std::vector<ChildProcess> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(
        ChildProcess::spawn({"load-client", path, std::to_string(i + 1), std::to_string(kCalls)}));
    ASSERT_TRUE(clients.back().valid());
  }
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE(i);
    // Bounded: a lost call would leave its client waiting, and the wait times out.
    EXPECT_EQ(exitCode(clients[i].wait(240000)), 0);
  }

  // Every client session is gone from the service, and it still serves.
  std::string back;
  EXPECT_EQ(echo(service.get(), "after", &back), STATUS_OK);
  EXPECT_EQ(back, "after");
  EXPECT_EQ(ABinderHost_disconnect(service.get()), STATUS_OK);
  server.kill(SIGTERM);
  EXPECT_EQ(exitCode(server.wait()), 0);
  ::rmdir(dir);
}

}  // namespace
}  // namespace transport_test
