// Strangers who can reach the TCP port, with no certificate, hold connections in their handshake
// from several loopback addresses, silent or half-way through a ClientHello, and reopen each one
// the service closes: a client with a certificate still calls through, the service logs the
// refusals at a bounded rate with their counts and dump shows them, and a client that is turned
// away for load is told so.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network_fixture.h"
#include "transport/frame.h"
#include "transport/unique_fd.h"

namespace {

using namespace ztchip_test;
using binder_host::transport::UniqueFd;

constexpr int kShare = ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS;

uint16_t portOf(const std::string& address) {
  return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A connection to `port` from `source` that says nothing more than `first`.
UniqueFd holdOpen(uint16_t port, const std::string& source, const std::string& first) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    return UniqueFd();
  }
  if (!first.empty()) (void)::send(fd.get(), first.data(), first.size(), MSG_NOSIGNAL);
  return fd;
}

// The start of a ClientHello: a handshake record's header that announces 512 bytes, and a few
// of them.
const std::string kHalfClientHello =
    std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(40, '\x5a');

// Strangers: `addresses` loopback addresses past 127.0.0.1, each holding its whole share of
// connections (silent and half-open in turn), reopened as soon as the service closes one. Counts
// the refusals that said the service was busy.
class Strangers {
 public:
  Strangers(uint16_t port, int addresses) : port_(port) {
    for (int a = 0; a < addresses; ++a) {
      for (int i = 0; i < kShare; ++i) {
        held_.push_back(
            {"127.0.0." + std::to_string(2 + a), i % 2 == 0 ? "" : kHalfClientHello, UniqueFd()});
        held_.back().fd = holdOpen(port_, held_.back().source, held_.back().first);
      }
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Strangers() {
    stop_ = true;
    thread_.join();
  }
  int busyRefusals() const { return busy_; }
  int reopened() const { return reopened_; }

 private:
  struct Held {
    std::string source;
    std::string first;
    UniqueFd fd;
  };

  void run() {
    std::vector<pollfd> fds;
    while (!stop_) {
      fds.clear();
      for (const Held& h : held_) fds.push_back({h.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < held_.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // What the service says before it closes: a refused hello, if anything.
        uint8_t bytes[256];
        const ssize_t n = ::recv(held_[i].fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        binder_host::transport::Frame frame;
        size_t used = 0;
        if (n > 0 &&
            binder_host::transport::decodeFrame(bytes, static_cast<size_t>(n), &frame, &used) ==
                binder_host::transport::DecodeError::kNone &&
            binder_host::transport::refusalOf(frame) == ABINDER_HOST_REFUSAL_BUSY) {
          ++busy_;
        }
        held_[i].fd = holdOpen(port_, held_[i].source, held_[i].first);
        ++reopened_;
      }
    }
  }

  const uint16_t port_;
  std::vector<Held> held_;
  std::atomic<bool> stop_{false};
  std::atomic<int> busy_{0};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

size_t countLines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (const std::string& line : lines(text)) n += contains(line, part);
  return n;
}

TEST_F(NetworkTest, AGoodClientCallsThroughStrangersHoldingEveryPlace) {
  startService(serviceTls());
  const auto started = Clock::now();
  {
    const Strangers strangers(portOf(address_), ABINDER_HOST_MAX_PENDING_CONNECTIONS / kShare);
    constexpr int kCalls = 10;
    for (int i = 0; i < kCalls; ++i) {
      SCOPED_TRACE(i);
      const Result call =
          cli(tls(), {"--timeout", "20", "testTtCp", "through-" + std::to_string(i)});
      EXPECT_EQ(call.exitCode, 0) << call.err;
      EXPECT_TRUE(contains(call.out, "through-" + std::to_string(i))) << call.out;
    }
    // Every call took a stranger's place, which was told why.
    EXPECT_TRUE(eventually([&] { return strangers.busyRefusals() >= kCalls; }))
        << strangers.busyRefusals() << " of " << strangers.reopened() << " reopened";
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  const std::string report = dump();
  const std::string counted = "refused at " + address_ + ": busy ";
  ASSERT_TRUE(contains(report, counted)) << report;
  const int busy = std::stoi(report.substr(report.find(counted) + counted.size()));

  // A few lines for all those refusals: each window's first ones, then their count, the last
  // one as the service stops.
  service_->signal(SIGTERM);
  EXPECT_EQ(service_->exitCode(), 0);
  const std::string log = service_->err();
  const size_t notices = countLines(log, "binder_host: ");
  int written = 0;
  for (const std::string& line : lines(log)) {
    written += contains(line, ": the server is busy with other connections in their handshake");
    const std::string more = "refused ";
    if (const size_t at = line.find(" more connections in the last"); at != std::string::npos) {
      const size_t from = line.rfind(more, at) + more.size();
      written += std::stoi(line.substr(from, at - from));
    }
  }
  EXPECT_EQ(written, busy) << log;
  const size_t windows =
      2 + static_cast<size_t>(seconds * 1000 / ABINDER_HOST_REFUSAL_NOTICE_WINDOW_MS);
  EXPECT_GE(notices, 1u) << log;
  EXPECT_LE(notices, windows * (ABINDER_HOST_REFUSAL_NOTICES_PER_WINDOW + 1)) << log;
  EXPECT_TRUE(contains(log, "refused 127.0.0.")) << log;
  EXPECT_TRUE(contains(log, "the server is busy with other connections in their handshake")) << log;
}

// A client whose own address holds its whole share of the places is turned away at once, and
// told it is for load: not a certificate, not a service gone.
TEST_F(NetworkTest, AClientTurnedAwayForLoadIsToldSo) {
  startService(serviceTls());
  std::vector<UniqueFd> held;
  for (int i = 0; i < kShare; ++i) {
    held.push_back(holdOpen(portOf(address_), "127.0.0.1", ""));
    ASSERT_TRUE(held.back().valid());
  }
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"testTtCp", "load"};
    if (json) args.insert(args.begin(), "--json");
    const Result refused = cli(tls(), args);
    EXPECT_EQ(refused.exitCode, 1);
    const std::string& said = json ? refused.out : refused.err;
    EXPECT_TRUE(contains(said, "STATUS_WOULD_BLOCK")) << said;
    EXPECT_TRUE(contains(said,
                         "the server refused this client: the server is busy with other "
                         "connections in their handshake"))
        << said;
    EXPECT_TRUE(contains(said, "try again")) << said;
    EXPECT_FALSE(contains(said, "certificate")) << said;
    EXPECT_FALSE(contains(said, "gone")) << said;
  }
  held.clear();
  EXPECT_TRUE(eventually([&] { return cli(tls(), {"testTtCp", "again"}).exitCode == 0; }));
}

}  // namespace
