// Callbacks reach every client whatever its link: two TLS clients and a Unix one, each a
// `ztchipsrvsat-cli listen` process, hear every response and indication the service sends, and
// still do once one of them has gone; each requester, over either link, hears its own answer.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "network_fixture.h"

namespace {

using namespace ztchip_test;

TEST_F(NetworkTest, EachClientHearsItsCallbacksWhateverItsLink) {
  startService(serviceTls());
  struct Listener {
    const char* name;
    std::unique_ptr<Child> child;
  };
  Listener listeners[] = {{"tls A", startCli(tls(), {"--timeout", "60", "listen"})},
                          {"tls B", startCli(tls(), {"--timeout", "60", "listen"})},
                          {"unix C", startCli(local(), {"--timeout", "60", "listen"})}};
  for (Listener& l : listeners) {
    ASSERT_TRUE(eventually([&] { return contains(l.child->err(), "listening at"); }))
        << l.name << ": " << l.child->err();
  }
  ASSERT_TRUE(contains(dump(), "clients: 3\n")) << dump();

  // Requests from each link, each requester waiting for its own answer; an indication.
  EXPECT_EQ(cli(tls(), {"getRadioState", "5"}).exitCode, 0);
  EXPECT_EQ(cli(local(), {"getRadioState", "6"}).exitCode, 0);
  EXPECT_EQ(cli(tls(), {"testChipSat", "signal", "11", ""}).exitCode, 0);
  const auto hears = [&](Listener& l, const std::vector<std::string>& parts) {
    const bool heard = eventually([&] {
      for (const std::string& part : parts) {
        if (!contains(l.child->out(), part)) return false;
      }
      return true;
    });
    EXPECT_TRUE(heard) << l.name << " heard:\n" << l.child->out();
  };
  for (Listener& l : listeners) {
    hears(l, {"getRadioStateResponse serial=1 first=5 ", "getRadioStateResponse serial=2 first=6 ",
              "currentSignalStrength type=0 strength=11 "});
  }

  // One TLS client leaves without a word; the other two go on hearing everything.
  listeners[1].child->signal(SIGKILL);
  ASSERT_TRUE(eventually([&] { return contains(dump(), "clients: 2\n"); })) << dump();
  EXPECT_TRUE(contains(service_->err(), "gone (death notice)")) << service_->err();
  EXPECT_EQ(cli(tls(), {"testChipSat", "signal", "22", ""}).exitCode, 0);
  EXPECT_EQ(cli(tls(), {"getRadioState", "7"}).exitCode, 0);
  for (Listener* l : {&listeners[0], &listeners[2]}) {
    hears(*l,
          {"currentSignalStrength type=0 strength=22 ", "getRadioStateResponse serial=3 first=7 "});
  }
  // The service names its remote clients by where they come from and their certificate.
  EXPECT_TRUE(contains(dump(), " (127.0.0.1:")) << dump();
  EXPECT_TRUE(contains(dump(), ", CN=chip-client) callback")) << dump();
}

}  // namespace
