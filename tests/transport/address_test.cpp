// Address parsing: each form, what a bad one gives, and that no name is ever looked up; what a
// peer's connections count against.
#include "transport/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace binder_host::transport {
namespace {

TEST(AddressTest, EveryFormParsesToWhereItPoints) {
  const struct {
    const char* text;
    Address::Kind kind;
    const char* pathOrHost;
    // Family and port are compared for TCP rows only; the Unix rows carry zeros as fillers.
    int family;
    uint16_t port;
    bool loopback;
  } cases[] = {
      {"/run/chip.sock", Address::Kind::kUnix, "/run/chip.sock", 0, 0, true},
      {"relative.sock", Address::Kind::kUnix, "relative.sock", 0, 0, true},
      {"unix:/run/chip.sock", Address::Kind::kUnix, "/run/chip.sock", 0, 0, true},
      {"unix:tcp:odd", Address::Kind::kUnix, "tcp:odd", 0, 0, true},
      {"tcp:127.0.0.1:7000", Address::Kind::kTcp, "127.0.0.1", AF_INET, 7000, true},
      {"tcp:127.1.2.3:0", Address::Kind::kTcp, "127.1.2.3", AF_INET, 0, true},
      {"tcp:localhost:65535", Address::Kind::kTcp, "localhost", AF_INET, 65535, true},
      {"tcp:0.0.0.0:1", Address::Kind::kTcp, "0.0.0.0", AF_INET, 1, false},
      {"tcp:10.0.0.7:7000", Address::Kind::kTcp, "10.0.0.7", AF_INET, 7000, false},
      {"tcp:[::1]:7000", Address::Kind::kTcp, "::1", AF_INET6, 7000, true},
      {"tcp:[::]:0", Address::Kind::kTcp, "::", AF_INET6, 0, false},
      {"tcp:[fe80::1]:80", Address::Kind::kTcp, "fe80::1", AF_INET6, 80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Address a;
    const char* why = nullptr;
    // A failed parse ends the test here, since the checks below read what the parser stored.
    ASSERT_TRUE(parseAddress(c.text, &a, &why)) << why;
    EXPECT_EQ(a.kind, c.kind);
    // TCP hosts are expected without their brackets, so tcp:[::1]:7000 gives ::1.
    EXPECT_EQ(a.kind == Address::Kind::kUnix ? a.path : a.host, c.pathOrHost);
    EXPECT_EQ(a.isLoopback(), c.loopback);
    if (a.kind == Address::Kind::kTcp) {
      EXPECT_EQ(a.socket.ss_family, c.family);
      EXPECT_EQ(portOf(a.socket), c.port);
    }
  }
}

// The rows sit just past what is accepted: port 65536, an IPv6 host without brackets, an IPv4 host
// inside them, three octets instead of four.
TEST(AddressTest, MalformedAddressesSayWhy) {
  const char* cases[] = {
      nullptr,
      "",
      "unix:",
      "tcp:",
      "tcp:127.0.0.1",
      "tcp:127.0.0.1:",
      "tcp:127.0.0.1:-1",
      "tcp:127.0.0.1:65536",
      "tcp:127.0.0.1:123456",
      "tcp:127.0.0.1:80x",
      "tcp::80",
      "tcp:::1:80",
      "tcp:[::1]80",
      "tcp:[::1]:",
      "tcp:[::1",
      "tcp:[127.0.0.1]:80",
      "tcp:[nope]:80",
      "tcp:example.com:80",
      "tcp:256.0.0.1:80",
      "tcp:1.2.3:80",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text != nullptr ? text : "(null)");
    Address a;
    // Reset for each row, so a reason left by an earlier failure cannot satisfy the check.
    const char* why = nullptr;
    EXPECT_FALSE(parseAddress(text, &a, &why));
    EXPECT_NE(why, nullptr);
  }
  Address a;
  const char* why = nullptr;
  // The path alone fills sun_path to its last byte, leaving no room for the terminating NUL, so it
  // must be refused.
  EXPECT_FALSE(
      parseAddress(("unix:" + std::string(sizeof(sockaddr_un::sun_path), 'p')).c_str(), &a, &why));
}

// One IPv4 address is one peer; an IPv6 peer is its /64, however many of its addresses it uses.
TEST(AddressTest, PeersCountByAddressOrIpv6Prefix) {
  const struct {
    const char* peer;
    const char* key;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"10.1.2.3", "10.1.2.3"},
      {"::1", "::/64"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1:2:3:4", "fe80::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    sockaddr_storage peer{};
    if (std::strchr(c.peer, ':') != nullptr) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&peer);
      a->sin6_family = AF_INET6;
      ASSERT_EQ(::inet_pton(AF_INET6, c.peer, &a->sin6_addr), 1);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&peer);
      a->sin_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, c.peer, &a->sin_addr), 1);
    }
    EXPECT_EQ(shareKeyOf(peer), c.key);
  }
  // A family other than the two IP ones has no address to count by and gets a fixed key.
  sockaddr_storage local{};
  local.ss_family = AF_UNIX;
  EXPECT_EQ(shareKeyOf(local), "?");
}

}  // namespace
}  // namespace binder_host::transport
