// The threads that serve a peer's channels, alone, over real socket pairs: one thread a channel
// up to the limit and a refusal past it, a channel the peer closes frees its place, a channel
// the peer asked for is opened on its own thread (and a failed open frees its place), and
// join() ends every thread, even before a close that is still on its way.
#include "transport/served_channels.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/unix_link.h"

namespace binder_host::transport {
namespace {

// A socket pair: the end a thread serves, and the peer's, which the test keeps in `peer`.
std::unique_ptr<UnixStream> servedEnd(UniqueFd* peer) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  peer->reset(fds[1]);
  return std::make_unique<UnixStream>(UniqueFd(fds[0]));
}

// Serves by reading until the stream ends, as a serving thread blocks in read.
struct Server {
  Server()
      : channels([this](std::unique_ptr<Stream>* stream) { return open(stream); },
                 [this](Channel& channel) { serve(channel); }) {}

  binder_status_t open(std::unique_ptr<Stream>* stream) {
    ++opened;
    openedOn = std::this_thread::get_id();
    if (!openSucceeds) return STATUS_DEAD_OBJECT;
    *stream = servedEnd(&askedPeer);
    return STATUS_OK;
  }
  void serve(Channel& channel) {
    ++served;
    char byte;
    size_t got = 0;
    Ancillary ancillary;
    while (channel.stream->read(&byte, 1, &got, &ancillary, Deadline::never()) == IoResult::kOk) {
    }
  }

  // Until `done` holds: the threads are the channels' own.
  template <class Condition>
  static bool eventually(Condition done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  UniqueFd askedPeer;  // the peer's end of what open() gives
  bool openSucceeds = true;
  std::atomic<int> opened{0};
  std::atomic<int> served{0};
  std::thread::id openedOn;
  ServedChannels channels;  // last: its threads go before what they use
};

TEST(ServedChannelsTest, ServesUpToTheLimitAndRefusesOneMore) {
  Server server;
  std::vector<UniqueFd> peers(ServedChannels::kMaxThreads + 1);
  for (size_t i = 0; i < ServedChannels::kMaxThreads; ++i) {
    EXPECT_EQ(server.channels.start(servedEnd(&peers[i])), nullptr);
  }
  EXPECT_EQ(server.channels.serving(), ServedChannels::kMaxThreads);
  const char* refusal = server.channels.start(servedEnd(&peers.back()));
  ASSERT_NE(refusal, nullptr);
  EXPECT_NE(std::string(refusal).find("limit"), std::string::npos);
  server.channels.join();
  EXPECT_EQ(server.channels.serving(), 0u);
  EXPECT_EQ(server.served, static_cast<int>(ServedChannels::kMaxThreads));
}

TEST(ServedChannelsTest, AChannelThePeerClosedFreesItsPlace) {
  Server server;
  std::vector<UniqueFd> peers(ServedChannels::kMaxThreads + 1);
  for (size_t i = 0; i < ServedChannels::kMaxThreads; ++i) {
    ASSERT_EQ(server.channels.start(servedEnd(&peers[i])), nullptr);
  }
  peers.front().reset();
  ASSERT_TRUE(Server::eventually(
      [&] { return server.channels.serving() == ServedChannels::kMaxThreads - 1; }));
  EXPECT_EQ(server.channels.start(servedEnd(&peers.back())), nullptr);
  EXPECT_EQ(server.channels.serving(), ServedChannels::kMaxThreads);
}

TEST(ServedChannelsTest, AChannelThePeerAskedForIsOpenedOnItsOwnThread) {
  Server server;
  ASSERT_EQ(server.channels.start(nullptr), nullptr);
  ASSERT_TRUE(Server::eventually([&] { return server.served == 1; }));
  EXPECT_EQ(server.opened, 1);
  EXPECT_NE(server.openedOn, std::this_thread::get_id());
  server.askedPeer.reset();  // the peer closes it
  EXPECT_TRUE(Server::eventually([&] { return server.channels.serving() == 0; }));
}

TEST(ServedChannelsTest, AChannelThatCannotBeOpenedFreesItsPlace) {
  Server server;
  server.openSucceeds = false;
  for (size_t i = 0; i <= ServedChannels::kMaxThreads; ++i) {
    ASSERT_EQ(server.channels.start(nullptr), nullptr);
    ASSERT_TRUE(Server::eventually([&] { return server.channels.serving() == 0; }));
  }
  EXPECT_EQ(server.served, 0);
}

TEST(ServedChannelsTest, JoinEndsEveryThreadEvenBeforeItIsClosed) {
  Server server;
  UniqueFd peer;
  ASSERT_EQ(server.channels.start(servedEnd(&peer)), nullptr);
  ASSERT_TRUE(Server::eventually([&] { return server.served == 1; }));
  server.channels.join();  // the peer's end stays open: only a shutdown ends the read
  EXPECT_EQ(server.channels.serving(), 0u);
}

TEST(ServedChannelsTest, NothingIsServedOnceClosed) {
  Server server;
  server.channels.close();
  UniqueFd peer;
  EXPECT_EQ(server.channels.start(servedEnd(&peer)), nullptr);
  EXPECT_EQ(server.channels.start(nullptr), nullptr);
  server.channels.join();
  EXPECT_EQ(server.served, 0);
  EXPECT_EQ(server.opened, 0);
}

}  // namespace
}  // namespace binder_host::transport
