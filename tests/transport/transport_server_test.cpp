// Servers on socket paths: socket safety, the session limit, and peers that break the protocol
// (each must lose its own session while the server goes on serving everyone else).
#include <android/binder_auto_utils.h>
#include <binder_host/transport.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_service.h"
#include "transport/dump_relay.h"
#include "transport/frame.h"

namespace transport_test {
namespace {

using binder_host::transport::FrameHeader;
using binder_host::transport::kChannel;
using binder_host::transport::kHello;
using binder_host::transport::kRelease;
using binder_host::transport::kReply;
using binder_host::transport::kSenderObject;
using binder_host::transport::kTransaction;
using binder_host::transport::WireObject;
using ndk::SpAIBinder;

// One throwaway directory per test, deleted with everything in it. Tests declare it ahead of the
// servers whose sockets live inside, so reverse destruction order stops those servers before the
// directory goes.
class TempDir {
 public:
  // mkdtemp writes the final name over the X's, so the template has to be a writable array. On
  // failure path_ stays empty, which the destructor checks.
  TempDir() {
    char tmpl[] = "/tmp/transport_test.XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    // The path goes to the shell unquoted; that works because the template and the characters
    // mkdtemp fills in need no quoting.
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }
  // An empty name gives the directory itself with a trailing slash, which the chmod and opendir
  // calls further down rely on.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool pathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so even a dangling symlink at the path counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
  // Zeroed first: if lstat fails the mode reads as 0, which is neither a socket nor any expected
  // permission, so the checks on it fail.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

bool echoes(AIBinder* root) {
  std::string back;
  // The status alone is not enough: the text must come back unchanged as well.
  return echo(root, "ping", &back) == STATUS_OK && back == "ping";
}

// Gives an empty pointer on any failure instead of failing the test, so callers can retry it
// inside eventually(). Dropping the result is not how the tests end a session; they call
// ABinderHost_disconnect first.
SpAIBinder connectTo(const std::string& path) {
  AIBinder* root = nullptr;
  if (ABinderHost_connect(path.c_str(), &root) != STATUS_OK) return SpAIBinder();
  if (!AIBinder_associateClass(root, serviceClass())) {
    // Nothing owns the reference from the connect yet, so this path has to give it back by hand.
    AIBinder_decStrong(root);
    return SpAIBinder();
  }
  // The smart pointer takes over the reference the connect returned; no extra one is taken.
  return SpAIBinder(root);
}

// A server in this process, deleted with the object.
class LocalServer {
 public:
  // The result of serving is kept, not asserted, because several tests expect the start to fail
  // and compare status() with the exact error.
  LocalServer(const std::string& path, uint32_t mode = 0) : service_(newService()) {
    status_ = ABinderHost_serve(path.c_str(), service_.get(), mode, &server_);
  }
  ~LocalServer() { ABinderHost_Server_delete(server_); }
  binder_status_t status() const { return status_; }
  ABinderHost_Server* get() const { return server_; }

 private:
  // Outlives the server: the destructor body deletes server_ before the members, this reference
  // among them, are released.
  SpAIBinder service_;
  ABinderHost_Server* server_ = nullptr;
  binder_status_t status_;
};

TEST(ServerSocketTest, OwnerOnlyUnlessAWiderModeIsAsked) {
  TempDir dir;
  // Asking for 0 means the default, which is 0600. The other rows expect exactly the bits they ask
  // for.
  const struct {
    uint32_t asked;
    mode_t expected;
  } cases[] = {{0, 0600}, {0600, 0600}, {0660, 0660}, {0666, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string path = dir.file("s");
    {
      // The inner block ends the server before the check that its path is gone. The next row binds
      // the same name, so it depends on that removal too.
      LocalServer server(path, c.asked);
      ASSERT_EQ(server.status(), STATUS_OK);
      EXPECT_TRUE(S_ISSOCK(modeOf(path)));
      // st_mode also carries the file type, so only the nine permission bits are compared.
      EXPECT_EQ(modeOf(path) & 0777, c.expected);
    }
    EXPECT_FALSE(pathExists(path));  // removed when the server stops
  }
  // 01777 has the sticky bit on top of 0777, so it is not a plain permission mode and must be
  // turned down as a bad value.
  LocalServer bad(dir.file("bad"), 01777);
  EXPECT_EQ(bad.status(), STATUS_BAD_VALUE);
}

TEST(ServerSocketTest, NeverRemovesWhatIsNotASocket) {
  TempDir dir;
  const std::string file = dir.file("file");
  // The temporary stream closes at the end of this statement, so the text is on disk before a
  // server is tried on the path.
  std::ofstream(file) << "precious";
  LocalServer onFile(file);
  EXPECT_EQ(onFile.status(), STATUS_BAD_VALUE);
  std::string content;
  std::ifstream(file) >> content;
  EXPECT_EQ(content, "precious");

  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  LocalServer onDir(dir.file("dir"));
  EXPECT_EQ(onDir.status(), STATUS_BAD_VALUE);
  EXPECT_TRUE(pathExists(dir.file("dir")));

  // A missing parent directory is reported differently from an unusable path: not found instead of
  // bad value.
  LocalServer noDir(dir.file("missing/s"));
  EXPECT_EQ(noDir.status(), STATUS_NAME_NOT_FOUND);
  // The 120 letters alone exceed the 108 bytes that sun_path holds on Linux, so this name cannot
  // be bound whatever the directory is called.
  LocalServer tooLong(dir.file(std::string(120, 'x')));
  EXPECT_EQ(tooLong.status(), STATUS_BAD_VALUE);
}

TEST(ServerSocketTest, RefusesToStartWhereALiveServerAnswers) {
  TempDir dir;
  const std::string path = dir.file("s");
  LocalServer first(path);
  ASSERT_EQ(first.status(), STATUS_OK);
  LocalServer second(path);
  EXPECT_EQ(second.status(), STATUS_ALREADY_EXISTS);
  // The failed second start must not have disturbed the first server: its socket is still at the
  // path and still answers.
  SpAIBinder root = connectTo(path);
  ASSERT_NE(root.get(), nullptr);
  EXPECT_TRUE(echoes(root.get()));
  EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
}

TEST(ServerSocketTest, ReplacesAStaleSocket) {
  TempDir dir;
  const std::string path = dir.file("s");
  {
    // A socket file left by a server that is gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    // Binding creates the socket file and closing the descriptor does not remove it, so what
    // remains is a path that refuses connections. The address is zeroed and the path short, so the
    // copied name fits and stays terminated.
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // Checks the premise: without a leftover socket here the test would only repeat an ordinary
  // start.
  ASSERT_TRUE(S_ISSOCK(modeOf(path)));
  LocalServer server(path);
  ASSERT_EQ(server.status(), STATUS_OK);
  SpAIBinder root = connectTo(path);
  ASSERT_NE(root.get(), nullptr);
  EXPECT_TRUE(echoes(root.get()));
  EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
}

TEST(ServerSocketTest, StopEndsSessionsAndLeavesAReplacedPathAlone) {
  TempDir dir;
  const std::string path = dir.file("s");
  // Held by pointer so the test can choose when the server is deleted and then start another on
  // the same path.
  auto server = std::make_unique<LocalServer>(path);
  ASSERT_EQ(server->status(), STATUS_OK);
  SpAIBinder root = connectTo(path);
  ASSERT_NE(root.get(), nullptr);
  ABinderHost_Server_stop(server->get());
  ABinderHost_Server_stop(server->get());  // more than once is fine
  // Stopping only asks; after the wait returns the path must already be gone.
  ABinderHost_Server_wait(server->get());
  EXPECT_FALSE(pathExists(path));
  // The client learns of the end through its own socket, a little later than the server stops, so
  // this is polled. Only after that is the dead-object status of a call certain.
  EXPECT_TRUE(eventually([&] { return !AIBinder_isAlive(root.get()); }));
  std::string back;
  EXPECT_EQ(echo(root.get(), "x", &back), STATUS_DEAD_OBJECT);
  server.reset();

  // Someone else's file at the path after we started is not ours to remove.
  server = std::make_unique<LocalServer>(path);
  ASSERT_EQ(server->status(), STATUS_OK);
  // Swaps the socket for a regular file while the server runs. Deleting the server must then leave
  // the file, since the path no longer names what the server created.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  std::ofstream(path) << "other";
  server.reset();
  EXPECT_TRUE(pathExists(path));

  AIBinder* none = nullptr;
  // A failed connect reports the missing path and leaves the output pointer null.
  EXPECT_EQ(ABinderHost_connect(dir.file("nobody").c_str(), &none), STATUS_NAME_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

// Counts this process's descriptors by probing numbers 0 to 4095; F_GETFD fails on a closed one.
// Probing opens nothing itself, so the count is not changed by being taken.
int openDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

TEST(ServerSocketTest, EndedSessionsGiveBackTheirDescriptors) {
  TempDir dir;
  const std::string path = dir.file("s");
  LocalServer server(path);
  ASSERT_EQ(server.status(), STATUS_OK);
  // Taken after the server has started, so its listening descriptors are in both counts and only
  // those of the sessions can make a difference.
  const int before = openDescriptors();
  {
    std::vector<SpAIBinder> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(connectTo(path));
      ASSERT_NE(clients.back().get(), nullptr);
      EXPECT_TRUE(echoes(clients.back().get()));  // opens a channel on each side
    }
    EXPECT_GT(openDescriptors(), before);
    // Client and server share this process, so the count falls back to the starting value only
    // when both ends of all eight sessions have been closed.
    for (SpAIBinder& client : clients) EXPECT_EQ(ABinderHost_disconnect(client.get()), STATUS_OK);
  }
  // Both ends of every session, the server's included, although nobody connects again.
  EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }));
}

// ---- hostile peers, against a server in another process ----

// A peer speaking frames by hand over a raw socket.
class RawPeer {
 public:
  // A failed connect leaves fd_ at -1, which connected() reports; tests assert that before they
  // send.
  explicit RawPeer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // The raw end of a socket pair (taken over).
  explicit RawPeer(int fd) : fd_(fd) {}
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends everything in one call, optionally with one descriptor attached as ancillary data. A
  // partial send counts as failure and is not continued.
  bool send(const void* data, size_t size, int fdToSend = -1) const {
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Aligned because a cmsghdr is written straight into it. It is attached to the message only
    // when there is a descriptor to pass.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fdToSend >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      // CMSG_LEN leaves out the trailing padding that CMSG_SPACE adds for the buffer: on 64-bit
      // Linux 20 bytes against 24.
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fdToSend, sizeof(int));
    }
    // The server may already have closed the connection; MSG_NOSIGNAL turns that into a false
    // result instead of a SIGPIPE that would end the test program.
    return ::sendmsg(fd_, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  // Header and body go out as one buffer, so a passed descriptor travels with the start of its
  // frame. The header is sent as given and not matched against the body, which lets a case
  // announce more than it sends.
  bool sendFrame(FrameHeader h, const std::vector<uint8_t>& body = {}, int fdToSend = -1) const {
    std::vector<uint8_t> bytes(sizeof h + body.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!body.empty()) std::memcpy(bytes.data() + sizeof h, body.data(), body.size());
    return send(bytes.data(), bytes.size(), fdToSend);
  }
  bool sendBytes(const std::vector<uint8_t>& bytes) const {
    return send(bytes.data(), bytes.size(), -1);
  }
  // Says hello and reads the server's, which names its root object.
  bool handshake() {
    // Must succeed before rootId() is used: frames aimed at the root need the id read here.
    if (!sendFrame(binder_host::transport::helloHeader(false))) return false;
    // The server's hello is a header followed by a single object entry, its root.
    uint8_t bytes[sizeof(FrameHeader) + sizeof(WireObject)];
    size_t have = 0;
    // A stream may hand the hello over in pieces, so reading goes on until all of it is there.
    // Silence for ten seconds, an error or an end of stream gives false.
    while (have < sizeof bytes) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) return false;
      const ssize_t n = ::read(fd_, bytes + have, sizeof bytes - have);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    WireObject root;
    std::memcpy(&root, bytes + sizeof(FrameHeader), sizeof root);
    rootId_ = root.id;
    // The root must be marked as belonging to the sender, here the server.
    return root.kind == kSenderObject;
  }
  uint64_t rootId() const { return rootId_; }

  // Reads exactly `size` bytes within the time.
  bool receive(void* out, size_t size, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto* bytes = static_cast<uint8_t*>(out);
    size_t have = 0;
    while (have < size && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Waiting in 50 ms slices brings the loop back to the deadline check, so the total wait
      // stays close to timeoutMs.
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::read(fd_, bytes + have, size - have);
      // An end of stream before `size` bytes is a failure at once, not something to wait out.
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return have == size;
  }

  // Whether the server closes the connection within the time (what it sends before is skipped).
  bool closedByServer(int timeoutMs = 10000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // A reset counts as closed too: Linux reports ECONNRESET when the other end closes with
      // bytes from us still unread, which is likely after a frame it rejects early.
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  uint64_t rootId_ = 0;
};

// The test service served at a path by the helper process; the test is one good client.
class ServerProcessTest : public ::testing::Test {
 protected:
  // The helper needs time to start and bind, so connecting is retried until it works. That first
  // connection becomes good_, the bystander whose calls must survive whatever a test does to the
  // server.
  void SetUp() override {
    path_ = dir_.file("service");
    server_ = ChildProcess::spawn({"serve-path", path_});
    ASSERT_TRUE(server_.valid());
    ASSERT_TRUE(eventually([&] {
      good_ = connectTo(path_);
      return good_.get() != nullptr;
    }));
  }
  // Runs after each test of this fixture, so a server that crashed, hung on SIGTERM or left its
  // socket behind fails the test even if the body passed. good_ is empty if SetUp did not get that
  // far.
  void TearDown() override {
    if (good_.get() != nullptr) {
      EXPECT_EQ(ABinderHost_disconnect(good_.get()), STATUS_OK);
    }
    server_.kill(SIGTERM);
    EXPECT_EQ(exitCode(server_.wait()), 0);
    EXPECT_FALSE(pathExists(path_));
  }
  // The server still serves its good client and takes new ones.
  void expectServing() {
    // The old session shows existing clients are unharmed, the new one that accepting still works.
    // The new one is disconnected again, so repeated use takes no lasting place.
    EXPECT_TRUE(echoes(good_.get()));
    SpAIBinder another = connectTo(path_);
    ASSERT_NE(another.get(), nullptr);
    EXPECT_TRUE(echoes(another.get()));
    EXPECT_EQ(ABinderHost_disconnect(another.get()), STATUS_OK);
  }

  // Declared first and so destroyed last, after the connection and the helper process that use the
  // path in it.
  TempDir dir_;
  std::string path_;
  ChildProcess server_;
  SpAIBinder good_;
};

TEST_F(ServerProcessTest, GarbageClosesOnlyThatSession) {
  RawPeer raw(path_);
  ASSERT_TRUE(raw.connected());
  std::vector<uint8_t> garbage(256);
  // A fixed pattern, so a failure repeats: 11, 48, 85 and so on modulo 256. As 37 is odd, the 256
  // bytes are all different. They are sent without a handshake, so they arrive where the hello
  // belongs.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  ASSERT_TRUE(raw.send(garbage.data(), garbage.size()));
  EXPECT_TRUE(raw.closedByServer());
  expectServing();
}

// A one-way transaction's header as a session builds it, for the cases to break.
FrameHeader oneway(uint64_t target, size_t dataSize = 0, size_t objectCount = 0) {
  // Valid as it stands as long as the sizes match the body sent with it. Each case then changes
  // one thing, so that one thing is what the server must object to.
  return binder_host::transport::transactionHeader(target, 1, FLAG_ONEWAY, dataSize, objectCount,
                                                   false);
}

TEST_F(ServerProcessTest, HostileFramesCloseOnlyTheirSession) {
  using binder_host::transport::kMaxDataSize;
  using binder_host::transport::kMaxObjects;
  // A send function only tells whether the bytes went out. The verdict comes afterwards, from
  // whether the server closes the connection.
  const struct {
    const char* name;
    std::function<bool(const RawPeer&)> send;
  } cases[] = {
      {"larger than the maximum transaction",
       [](const RawPeer& p) {
         FrameHeader h = oneway(p.rootId());
         // One byte over the limit, with no body behind it. The server has to decide on the header
         // alone: waiting for the announced bytes would keep the connection open and fail the
         // case.
         h.dataSize = kMaxDataSize + 1;
         return p.sendFrame(h);
       }},
      {"more objects than allowed",
       [](const RawPeer& p) {
         FrameHeader h = oneway(p.rootId(), 64);
         h.objectCount = kMaxObjects + 1;
         return p.sendFrame(h);
       }},
      {"transaction to an object never given",
       [](const RawPeer& p) { return p.sendFrame(oneway(12345)); }},
      {"object never given inside a parcel",
       [](const RawPeer& p) {
         // Eight bytes of data, then one object entry, just as the header's 8 and 1 announce. The
         // framing is correct and only the id 777, which the server did not hand out, is wrong.
         std::vector<uint8_t> body(8 + sizeof(WireObject), 0);
         const WireObject o{0, binder_host::transport::kReceiverObject, 777};
         std::memcpy(body.data() + 8, &o, sizeof o);
         return p.sendFrame(oneway(p.rootId(), 8, 1), body);
       }},
      {"release of an object never given",
       [&](const RawPeer& p) {
         return p.sendBytes(binder_host::transport::encodeRelease({{999, 1, 0}}));
       }},
      {"release of more than was given",
       [&](const RawPeer& p) {
         // The handshake gave this peer the root once, so returning it twice is one too many. The
         // id itself is valid, unlike in the case above.
         return p.sendBytes(binder_host::transport::encodeRelease({{p.rootId(), 2, 0}}));
       }},
      {"two-way call on the primary socket",
       [](const RawPeer& p) {
         // Flags of 0 make the call two-way. The same kind of call is answered on a channel
         // socket, as pingOverChannel shows; here the socket it arrives on is the offence.
         return p.sendFrame(
             binder_host::transport::transactionHeader(p.rootId(), 1, 0, 0, 0, false));
       }},
      {"unknown transaction flags",
       [](const RawPeer& p) {
         FrameHeader h = oneway(p.rootId());
         h.flags |= 0x100;
         return p.sendFrame(h);
       }},
      {"a reply nobody asked for",
       [](const RawPeer& p) { return p.sendFrame(binder_host::transport::replyHeader(0, 0, 0)); }},
      {"a second hello",
       [](const RawPeer& p) { return p.sendFrame(binder_host::transport::helloHeader(false)); }},
      {"a channel offer without its socket",
       [](const RawPeer& p) { return p.sendFrame(binder_host::transport::channelHeader()); }},
      {"a header cut short",
       [](const RawPeer& p) {
         const FrameHeader h = oneway(p.rootId());
         // Ten bytes of header and then the end of writing, so the server sees the stream stop
         // inside a header. Only the sending side is shut, which leaves this end able to read the
         // server's close.
         if (!p.send(&h, 10)) return false;
         return ::shutdown(p.fd(), SHUT_WR) == 0;
       }},
      {"a body cut short",
       [](const RawPeer& p) {
         // The header promises 4096 bytes and 100 follow, so the stream ends with 3996 still owed.
         if (!p.sendFrame(oneway(p.rootId(), 4096), std::vector<uint8_t>(100))) return false;
         return ::shutdown(p.fd(), SHUT_WR) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection and handshake per case: the previous one was closed by the server, and
    // one case must not be blamed for another.
    RawPeer raw(path_);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.handshake());
    ASSERT_TRUE(c.send(raw));
    EXPECT_TRUE(raw.closedByServer());
  }
  expectServing();
}

// A ping over a channel socket, spoken by hand.
bool pingOverChannel(int channel, uint64_t root) {
  // Two-way, since the flags are 0, and without data or objects, so the header is the whole
  // request.
  const FrameHeader h =
      binder_host::transport::transactionHeader(root, 0x5f504e47 /* '_PNG' */, 0, 0, 0, false);
  if (::send(channel, &h, sizeof h, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof h)) return false;
  FrameHeader reply{};
  pollfd p{channel, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return false;
  // MSG_WAITALL gathers the reply header even if it arrives in parts. Only a reply with code 0
  // counts as an answer.
  return ::recv(channel, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) &&
         reply.kind == kReply && reply.code == 0;
}

TEST_F(ServerProcessTest, PeerAskingForTooManyThreadsIsClosed) {
  constexpr int kLimit = ABINDER_HOST_MAX_THREADS_PER_SESSION;
  RawPeer raw(path_);
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.handshake());
  std::vector<int> channels;
  // Offers one channel more than the limit. With a limit of N, the round with i = N - 1 still
  // expects all N channels to answer, and the round with i = N sends the offer that must end the
  // session.
  for (int i = 0; i < kLimit + 1; ++i) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The server gets its own copy of sv[1] with the frame, so the copy here is closed straight
    // after and the test keeps only the sv[0] end.
    ASSERT_TRUE(raw.sendFrame(binder_host::transport::channelHeader(), {}, sv[1]));
    ::close(sv[1]);
    channels.push_back(sv[0]);
    if (i + 1 == kLimit) {
      // Up to the limit, every channel is served.
      for (int c : channels) EXPECT_TRUE(pingOverChannel(c, raw.rootId()));
    }
  }
  // The excess offer costs the peer its whole session, not just that one channel.
  EXPECT_TRUE(raw.closedByServer());
  for (int c : channels) ::close(c);
  expectServing();
}

TEST_F(ServerProcessTest, SessionLimitRefusesOneMoreClient) {
  constexpr int kLimit = ABINDER_HOST_MAX_SESSIONS_PER_SERVER;
  std::vector<std::unique_ptr<RawPeer>> peers;
  // Fills the server exactly: kLimit - 1 raw peers plus good_ make kLimit. Each peer completes its
  // handshake, because a place among the sessions is what the test has to use up.
  for (int i = 0; i < kLimit - 1; ++i) {  // the good client holds one session
    // Held by pointer so that a growing vector moves the pointer and not the peer, whose
    // destructor closes the socket.
    peers.push_back(std::make_unique<RawPeer>(path_));
    ASSERT_TRUE(peers.back()->connected());
    ASSERT_TRUE(peers.back()->handshake());
  }
  AIBinder* refused = nullptr;
  // Being full has a status of its own, which a client can tell from a missing or a forbidden
  // server.
  EXPECT_EQ(ABinderHost_connect(path_.c_str(), &refused), STATUS_WOULD_BLOCK);
  EXPECT_EQ(refused, nullptr);
  EXPECT_TRUE(echoes(good_.get()));
  // Once a session ends there is room again.
  peers.pop_back();
  SpAIBinder later;
  // The server notices the dropped peer on its own time, so the first attempts may still be
  // refused.
  EXPECT_TRUE(eventually([&] {
    later = connectTo(path_);
    return later.get() != nullptr;
  }));
  if (later.get() != nullptr) {
    EXPECT_EQ(ABinderHost_disconnect(later.get()), STATUS_OK);
  }
}

TEST_F(ServerProcessTest, ClientKilledWhileTheServiceHoldsItsCallback) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The helper connects, leaves a callback with the service and reports on the pipe. Our copy of
  // the write end is closed afterwards, so the helper's death would show as an end of file.
  ChildProcess client = ChildProcess::spawn({"hold-callback", path_}, -1, out[1]);
  ::close(out[1]);
  // Six zeroed bytes for a five-letter word, so the text stays terminated for the string
  // comparison.
  char ready[6] = {};
  pollfd p{out[0], POLLIN, 0};
  // Bounded, so a helper that gets stuck fails the test instead of blocking it.
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  ASSERT_EQ(::read(out[0], ready, 5), 5);
  ::close(out[0]);
  ASSERT_STREQ(ready, "ready");

  auto deaths = [&] {
    // Starts at -1, so a failed call cannot pass for a count of 0 or 1.
    int32_t n = -1;
    EXPECT_EQ(callInt(good_.get(), kDeaths, nullptr, &n), STATUS_OK);
    return n;
  };
  EXPECT_EQ(deaths(), 0);
  // SIGKILL gives the client no chance to disconnect or to take its callback back; the service can
  // learn of the death only from the broken connection.
  client.kill(SIGKILL);
  EXPECT_TRUE(eventually([&] { return deaths() == 1; }));
  // Leaves time for a second notice to arrive: the death must be counted once, not merely at least
  // once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(deaths(), 1);
  expectServing();
}

// ---- dump: the descriptor a client passes can hold up neither the server nor its stop ----

class Pipe {
 public:
  Pipe() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  int read() const { return read_; }
  int write() const { return write_; }
  // May be called early by a test and again by the destructor, since closeFd marks a closed
  // descriptor with -1.
  void closeRead() { closeFd(&read_); }
  void closeWrite() { closeFd(&write_); }

  // Fills the pipe until `room` bytes are left free; gives its capacity. The write end is
  // non-blocking only meanwhile: the server must cope with a blocking one.
  size_t fill(size_t room = 0) const {
    // Saved to be put back. O_NONBLOCK belongs to the open pipe and not to one descriptor, so the
    // server would see it on its copy if it were left on.
    const int flags = ::fcntl(write_, F_GETFL);
    ::fcntl(write_, F_SETFL, flags | O_NONBLOCK);
    const std::vector<char> bytes(4096, 'f');
    size_t capacity = 0;
    // Writes until the pipe takes no more. With the usual Linux capacity of 65536 bytes that is
    // sixteen writes of 4096, and the next one fails and ends the loop.
    for (ssize_t n; (n = ::write(write_, bytes.data(), bytes.size())) > 0;) {
      capacity += static_cast<size_t>(n);
    }
    ::fcntl(write_, F_SETFL, flags);
    std::vector<char> sink(room);
    // Reads `room` bytes back out: of 65536, a room of 4096 leaves 61440 queued. The room must not
    // exceed the capacity, or this read would wait for bytes that nobody writes.
    size_t taken = 0;
    while (taken < room) taken += static_cast<size_t>(::read(read_, sink.data(), room - taken));
    return capacity;
  }
  // The unread bytes now in the pipe, found without taking any out. Once this equals the capacity
  // fill() returned, the pipe is full again.
  size_t queued() const {
    int n = 0;
    ::ioctl(read_, FIONREAD, &n);
    return static_cast<size_t>(n);
  }

 private:
  static void closeFd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  int read_ = -1;
  int write_ = -1;
};

std::future<binder_status_t> dumpBytesAsync(AIBinder* service, int fd, size_t bytes) {
  // AIBinder_dump can block for as long as the dump is stuck, so it runs on its own thread and the
  // test watches it through the future. The service pointer is borrowed: the caller must keep it
  // until the future is done. The descriptor stays the caller's to close.
  return std::async(std::launch::async, [service, fd, bytes] {
    // Named because args points into this string for the length of the call.
    const std::string count = std::to_string(bytes);
    const char* args[] = {"--bytes", count.c_str()};
    return AIBinder_dump(service, fd, args, 2);
  });
}

// Everything that arrives on `fd` until its end, read on a thread of its own.
std::future<std::string> readAllAsync(int fd) {
  // The loop ends only when every copy of the write end is closed, the server's included. A future
  // that becomes ready therefore also proves that the server let go of the descriptor.
  return std::async(std::launch::async, [fd] {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  });
}

bool isDumpOutput(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Compares by position from the start of the output. An empty text passes, so callers check
    // the size as well.
    if (text[i] != dumpByte(i)) return false;
  }
  return true;
}

int threadsOf(pid_t pid) {
  int count = 0;
  // Linux lists one entry per thread here. Names starting with a dot are skipped, and a process
  // that is gone counts as 0 threads.
  if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

TEST_F(ServerProcessTest, DumpOutputArrivesWholeUpToItsLimit) {
  using binder_host::transport::kMaxDumpBytes;
  TempDir files;
  // A megabyte is far beyond the usual pipe capacity, so the first row works only if the output
  // flows while it is read. The second writes 100000 bytes over the limit: exactly kMaxDumpBytes
  // arrive, and the call still reports success.
  const struct {
    const char* name;
    size_t written;
    size_t expected;
    bool socket;
  } cases[] = {
      {"a pipe read as the output comes", 1 << 20, 1 << 20, false},
      {"more than the limit", kMaxDumpBytes + 100000, kMaxDumpBytes, false},
      {"a socket", 300000, 300000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    if (c.socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    } else {
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    }
    // Started before the dump. Otherwise output larger than the pipe would have no reader and get
    // stuck.
    std::future<std::string> text = readAllAsync(fds[0]);
    EXPECT_EQ(dumpBytesAsync(good_.get(), fds[1], c.written).get(), STATUS_OK);
    ::close(fds[1]);
    // Our write end is closed by now, so the reader finishes once the server has closed its copy
    // too.
    ASSERT_EQ(text.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::string got = text.get();
    ::close(fds[0]);
    EXPECT_EQ(got.size(), c.expected);
    EXPECT_TRUE(isDumpOutput(got));
  }

  // A regular file is the remaining kind of target. It needs no reader alongside and is checked
  // after the dump has returned.
  const std::string file = files.file("dump");
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dumpBytesAsync(good_.get(), fd, 200000).get(), STATUS_OK);
  ::close(fd);
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), 200000u);
  EXPECT_TRUE(isDumpOutput(got));
}

TEST_F(ServerProcessTest, DumpIntoAFullPipeReturnsWithinItsBoundWhileOthersAreServed) {
  Pipe pipe;
  // Filled to the brim and not read, so the dump cannot place a single byte.
  const size_t capacity = pipe.fill();
  std::future<binder_status_t> dumping = dumpBytesAsync(good_.get(), pipe.write(), 100000);
  expectServing();  // other sessions, and other calls of the dumping one
  // The dump's own time limit plus ten seconds of slack for a slow machine.
  ASSERT_EQ(
      dumping.wait_for(std::chrono::milliseconds(binder_host::transport::kDumpTimeoutMs + 10000)),
      std::future_status::ready);
  // Output that could not be delivered is dropped; the call itself does not fail because of it.
  EXPECT_EQ(dumping.get(), STATUS_OK);
  // The server let go of its copy of the pipe: only ours keeps it open.
  pipe.closeWrite();
  std::future<std::string> rest = readAllAsync(pipe.read());
  ASSERT_EQ(rest.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Exactly the filler comes out, so nothing of the dump got into the pipe.
  EXPECT_EQ(rest.get().size(), capacity);
}

TEST_F(ServerProcessTest, DumpIntoAPipeNobodyReadsAnyMoreLeavesTheServerUp) {
  // The helper leaves SIGPIPE at its default: a write of the transport that raised it would end
  // the server, and TearDown would see it.
  Pipe pipe;
  // With the read end gone, the first write fails as a broken pipe instead of filling up.
  pipe.closeRead();
  EXPECT_EQ(dumpBytesAsync(good_.get(), pipe.write(), 200000).get(), STATUS_OK);
  expectServing();
}

TEST_F(ServerProcessTest, ClosingASessionEndsItsStuckDumpAtOnce) {
  // A session of its own, because the test ends it in mid-dump. good_ has to live on for
  // expectServing() and TearDown.
  SpAIBinder dumper = connectTo(path_);
  ASSERT_NE(dumper.get(), nullptr);
  // Counted with the second session already open, so its threads are included. Falling below this
  // number later needs both the dump's threads and the session's own to be gone.
  const int before = threadsOf(server_.pid());
  Pipe pipe;
  // Leaves 4096 bytes free for a dump of 100000. The server fills that gap and then blocks, a
  // state the test can observe from outside.
  const size_t capacity = pipe.fill(4096);
  std::future<binder_status_t> dumping = dumpBytesAsync(dumper.get(), pipe.write(), 100000);
  // The pipe filling up shows the server's dump under way, and now stuck.
  ASSERT_TRUE(eventually([&] { return pipe.queued() == capacity; }));
  EXPECT_GT(threadsOf(server_.pid()), before);
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(ABinderHost_disconnect(dumper.get()), STATUS_OK);
  // The caller does not stay blocked either: its pending call fails because its session is over.
  EXPECT_EQ(dumping.get(), STATUS_DEAD_OBJECT);
  // Well before the dump's own bound: the session's end ended it.
  EXPECT_TRUE(eventually([&] { return threadsOf(server_.pid()) < before; },
                         binder_host::transport::kDumpTimeoutMs / 2));
  // Measured from just before the disconnect, so the server's own time limit for the dump cannot
  // be what ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - closed,
            std::chrono::milliseconds(binder_host::transport::kDumpTimeoutMs));
  expectServing();
}

// The same stuck dump, ended by stopping the whole server. It does without the fixture because the
// server has to exit in the middle of the test, with its client still connected.
TEST(ServerStopTest, SigtermDuringAStuckDumpStopsTheServer) {
  TempDir dir;
  const std::string path = dir.file("service");
  ChildProcess server = ChildProcess::spawn({"serve-path", path});
  ASSERT_TRUE(server.valid());
  SpAIBinder service;
  ASSERT_TRUE(eventually([&] {
    service = connectTo(path);
    return service.get() != nullptr;
  }));
  Pipe pipe;
  const size_t capacity = pipe.fill(4096);
  std::future<binder_status_t> dumping = dumpBytesAsync(service.get(), pipe.write(), 100000);
  // The signal must land while the dump is stuck, so the test first waits until the pipe is full.
  ASSERT_TRUE(eventually([&] { return pipe.queued() == capacity; }));
  server.kill(SIGTERM);
  // Well before the dump's own bound.
  EXPECT_EQ(exitCode(server.wait(binder_host::transport::kDumpTimeoutMs / 2)), 0);
  EXPECT_FALSE(pathExists(path));
  EXPECT_EQ(dumping.get(), STATUS_DEAD_OBJECT);
}

// ---- connections that never finish their hello, and users' shares of the sessions ----

// The next line `fd` gives within the time, without its newline.
std::string readLine(int fd, int timeoutMs = 20000) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // One byte at a time, so nothing after the newline is consumed: a later call on the same pipe
  // gets the next line.
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    // An end of file or an error also ends the line. The caller then gets what had arrived,
    // possibly nothing, and its comparison fails.
    if (::read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

TEST_F(ServerProcessTest, SilentConnectionsKeepNoClientOut) {
  std::vector<std::unique_ptr<RawPeer>> silent;
  // These connect but send no hello, so they occupy places for waiting connections and not
  // sessions.
  for (int i = 0; i < 300; ++i) {
    silent.push_back(std::make_unique<RawPeer>(path_));
    ASSERT_TRUE(silent.back()->connected());
  }
  // Part of a hello, and no more.
  RawPeer partial(path_);
  ASSERT_TRUE(partial.connected());
  const FrameHeader hello = binder_host::transport::helloHeader(false);
  // Half a hello must be treated like silence: having sent something earns no longer stay.
  ASSERT_TRUE(partial.send(&hello, sizeof hello / 2));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Each must get in at the first attempt, with no retry, while the silent connections are still
    // held open on this side.
    SpAIBinder client = connectTo(path_);
    ASSERT_NE(client.get(), nullptr);
    EXPECT_TRUE(echoes(client.get()));
    EXPECT_EQ(ABinderHost_disconnect(client.get()), STATUS_OK);
  }
  // Each is closed once its hello is overdue, at the latest.
  EXPECT_TRUE(silent.back()->closedByServer(ABINDER_HOST_HELLO_TIMEOUT_MS + 10000));
  EXPECT_TRUE(partial.closedByServer(ABINDER_HOST_HELLO_TIMEOUT_MS + 10000));
  expectServing();
}

// A peer that ends its writing before a whole hello can never finish it: the server answers at
// once with its refusal instead of keeping the place until the hello is overdue.
TEST_F(ServerProcessTest, HalfClosedPartialHelloIsRefusedAtOnce) {
  const FrameHeader hello = binder_host::transport::helloHeader(false);
  // Nothing at all, half, and all but the last byte: the two extremes and a point between.
  for (const size_t sent : {size_t{0}, sizeof hello / 2, sizeof hello - 1}) {
    SCOPED_TRACE(sent);
    RawPeer partial(path_);
    ASSERT_TRUE(partial.connected());
    if (sent != 0) {
      ASSERT_TRUE(partial.send(&hello, sent));
    }
    // Ends only the writing side, so the refusal can still be read on this end.
    ASSERT_EQ(::shutdown(partial.fd(), SHUT_WR), 0);
    FrameHeader answer{};
    // Waits half the hello timeout at most, so an answer caused by the timeout would come too late
    // to pass.
    ASSERT_TRUE(partial.receive(&answer, sizeof answer, ABINDER_HOST_HELLO_TIMEOUT_MS / 2));
    EXPECT_EQ(answer.kind, binder_host::transport::kHello);
    EXPECT_EQ(answer.flags, binder_host::transport::kHelloRefused);
    EXPECT_TRUE(partial.closedByServer());
  }
  expectServing();
}

// Another user floods the server with connections that never say hello and reopens each one the
// server closes: its share of the waiting places fills, never the others' ones.
TEST(ServerShareTest, AnotherUsersReopenedSilentConnectionsKeepNoClientOut) {
  // Only root can start the helper under another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "runs the flood as another user, which needs root";
  TempDir dir;
  // mkdtemp creates the directory for its owner alone. Adding execute permission lets the other
  // user reach a name it knows without listing the directory.
  ASSERT_EQ(::chmod(dir.file("").c_str(), 0711), 0);  // the other user may reach the socket
  const std::string path = dir.file("s");
  LocalServer server(path, 0666);
  ASSERT_EQ(server.status(), STATUS_OK);
  // Longer than the hello timeout, so that both eviction and the timeout churn meanwhile.
  const int floodMs = ABINDER_HOST_HELLO_TIMEOUT_MS + 2000;
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProcess flood = ChildProcess::spawn(
      {"as-user", "65534", "silent-flood", path, "300", std::to_string(floodMs)}, -1, out[1]);
  ::close(out[1]);
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(ABINDER_HOST_HELLO_TIMEOUT_MS + 1000);
  int connects = 0;
  int refused = 0;
  // Runs for the hello timeout plus one second, inside the flood's plus two, so clients keep
  // arriving before and after the first timeouts. At least 12 attempts are made even on a slow
  // machine.
  while (std::chrono::steady_clock::now() < until || connects < 12) {
    SpAIBinder client = connectTo(path);
    ++connects;
    // A connection that opens but does not echo counts as refused too.
    if (client.get() == nullptr || !echoes(client.get())) {
      ++refused;
      continue;
    }
    EXPECT_EQ(ABinderHost_disconnect(client.get()), STATUS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // pacing, not waiting
  }
  EXPECT_EQ(refused, 0) << "of " << connects;
  const std::string line = readLine(out[0], floodMs + 20000);
  ::close(out[0]);
  ASSERT_EQ(line.rfind("reopened ", 0), 0u) << line;
  // Skips the nine characters of "reopened ". More than 300 reopenings for 300 connections shows
  // that the server really was closing them; without that, the zero refusals would prove little.
  EXPECT_GT(std::stol(line.substr(9)), 300);
  EXPECT_EQ(exitCode(flood.wait()), 0);
}

TEST(ServerShareTest, AnotherUserGetsOnlyItsShareOfTheSessions) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs a client as another user, which needs root";
  constexpr int kShare = ABINDER_HOST_MAX_SESSIONS_PER_UID;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.file("").c_str(), 0711), 0);  // the other user may reach the socket
  const std::string path = dir.file("s");
  LocalServer server(path, 0666);
  ASSERT_EQ(server.status(), STATUS_OK);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The helper tries three sessions more than the share and holds those it gets until it is
  // killed.
  ChildProcess other = ChildProcess::spawn(
      {"as-user", "65534", "hold-sessions", path, std::to_string(kShare + 3)}, -1, out[1]);
  ::close(out[1]);
  // The exact split matters: fewer accepted would mean the share is cut short, more that it is not
  // enforced.
  EXPECT_EQ(readLine(out[0]), "accepted " + std::to_string(kShare) + " refused 3");
  ::close(out[0]);
  // The server's own user is not held to that share.
  std::vector<SpAIBinder> own;
  // Opened while the other user still holds its full share. Together that is twice kShare plus
  // three sessions, which must fit under the server's overall limit.
  for (int i = 0; i < kShare + 3; ++i) {
    own.push_back(connectTo(path));
    ASSERT_NE(own.back().get(), nullptr);
  }
  EXPECT_TRUE(echoes(own.back().get()));
  for (SpAIBinder& client : own) EXPECT_EQ(ABinderHost_disconnect(client.get()), STATUS_OK);
  other.kill(SIGKILL);
}

// ---- who may take a path, and whom a client trusts ----

TEST(ServerSocketTest, StartersRacingForOnePathLeaveOneServerThatAnswers) {
  TempDir dir;
  const std::string path = dir.file("s");
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Odd rounds start from a leftover socket and even ones from an empty path, so the race is run
    // both for creating the socket and for replacing one.
    if (round % 2 == 1) {
      // A stale socket to replace, as a crashed server leaves it.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, path.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(fd);
    }
    constexpr int kStarters = 8;
    // Sized in advance so each thread fills its own slot and needs no lock.
    std::vector<std::unique_ptr<LocalServer>> servers(kStarters);
    std::vector<std::thread> starters;
    // Holds the threads back until all exist, so their starts overlap as closely as possible.
    std::atomic<bool> go{false};
    for (int i = 0; i < kStarters; ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      starters.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        servers[i] = std::make_unique<LocalServer>(path);
      });
    }
    go = true;
    for (std::thread& t : starters) t.join();
    int serving = 0;
    for (const auto& server : servers) {
      if (server->status() == STATUS_OK) {
        ++serving;
      } else {
        // Losing the race must look just like finding a live server, not like some error of the
        // socket file.
        EXPECT_EQ(server->status(), STATUS_ALREADY_EXISTS);
      }
    }
    EXPECT_EQ(serving, 1);
    // One winner is not enough: the socket at the path must be the winner's, so a client is sent
    // through it.
    SpAIBinder root = connectTo(path);
    ASSERT_NE(root.get(), nullptr);
    EXPECT_TRUE(echoes(root.get()));
    EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
    // Nothing but the socket: no temporary name left behind.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.file("").c_str())) {
      while (const dirent* entry = ::readdir(d)) {
        // Leaves out only "." and "..". A hidden leftover such as ".tmp" is longer than two
        // characters and would be reported.
        if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) {
          names.push_back(entry->d_name);
        }
      }
      ::closedir(d);
    }
    EXPECT_EQ(names, std::vector<std::string>{"s"});
    // Deletes winner and losers together. The path must be free afterwards, since the next round
    // may bind a socket there itself.
    servers.clear();
    EXPECT_FALSE(pathExists(path));
  }
}

TEST(ClientTrustTest, AServerOfAnotherUserIsRefusedUnlessNamed) {
  TempDir dir;
  const std::string path = dir.file("s");
  LocalServer own(path);
  ASSERT_EQ(own.status(), STATUS_OK);
  // Any id but our own will do; the second value is for a run that is itself user 65534.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  AIBinder* root = nullptr;
  uid_t serverUid = 0;
  const binder_status_t s = ABinderHost_connectToUser(path.c_str(), other, &root, &serverUid);
  if (::geteuid() == 0) {
    // A server of root stands for anyone.
    ASSERT_EQ(s, STATUS_OK);
    // The call overwrites the initial 0 with -1 on success; a user id is reported only when the
    // server is refused.
    EXPECT_EQ(serverUid, static_cast<uid_t>(-1));
    EXPECT_EQ(ABinderHost_disconnect(root), STATUS_OK);
    // Disconnecting ends the session but does not give back the reference, and no smart pointer
    // holds it here.
    AIBinder_decStrong(root);
  } else {
    EXPECT_EQ(s, STATUS_PERMISSION_DENIED);
    EXPECT_EQ(root, nullptr);
    // The refusal names the user actually found, which here is ourselves.
    EXPECT_EQ(serverUid, ::geteuid());
  }
}

TEST(ClientTrustTest, AnImpostorOfAnotherUserIsSentNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a server as another user needs root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.file("").c_str(), 0711), 0);
  const std::string theirs = dir.file("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  // The helper needs a directory it may create sockets in. Mode 0700 keeps it to that user, while
  // the test, running as root, can still get in.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);

  // A listener that is no server at all: the client must refuse before its hello.
  const std::string impostorPath = theirs + "/impostor";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProcess impostor =
      ChildProcess::spawn({"as-user", "65534", "impostor", impostorPath}, -1, out[1]);
  ::close(out[1]);
  // Waits for the helper's word, so the connect cannot fail merely because nobody listens yet.
  ASSERT_EQ(readLine(out[0]), "ready");
  AIBinder* root = nullptr;
  uid_t serverUid = 0;
  EXPECT_EQ(ABinderHost_connectToUser(impostorPath.c_str(), 0, &root, &serverUid),
            STATUS_PERMISSION_DENIED);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(serverUid, 65534u);
  // The helper reports how many bytes reached it. Zero means the client checked the user before it
  // sent its hello.
  EXPECT_EQ(readLine(out[0]), "got 0");
  ::close(out[0]);
  EXPECT_EQ(exitCode(impostor.wait()), 0);

  // A real server of that user: refused by default, accepted when it is the one named.
  const std::string servicePath = theirs + "/service";
  ChildProcess server = ChildProcess::spawn({"as-user", "65534", "serve-path", servicePath});
  ASSERT_TRUE(eventually([&] { return pathExists(servicePath); }));
  EXPECT_EQ(ABinderHost_connect(servicePath.c_str(), &root), STATUS_PERMISSION_DENIED);
  EXPECT_EQ(root, nullptr);
  // The same server and path as the refusal above; only the named user differs, so that alone
  // decides.
  ASSERT_EQ(ABinderHost_connectToUser(servicePath.c_str(), 65534, &root, &serverUid), STATUS_OK);
  SpAIBinder service(root);
  ASSERT_TRUE(AIBinder_associateClass(service.get(), serviceClass()));
  EXPECT_TRUE(echoes(service.get()));
  EXPECT_EQ(ABinderHost_disconnect(service.get()), STATUS_OK);
  server.kill(SIGTERM);
  EXPECT_EQ(exitCode(server.wait()), 0);
}

}  // namespace
}  // namespace transport_test

namespace transport_test {
namespace {

// A session that ends because its peer broke the protocol keeps the reason, for whoever debugs it.
TEST(RawServerTest, ClientSessionKeepsTheReasonItEnded) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  // Takes over one end and closes it when the test ends. The other end is handed to the library,
  // and the test does not touch it again.
  RawPeer server(sv[1]);
  // On a thread of its own so that this side can speak while the join below waits for its hello.
  std::thread serve([&] {
    // The same shape that handshake() expects from a real server: one object, owned by the sender,
    // with id 1.
    const WireObject root{0, kSenderObject, 1};
    EXPECT_TRUE(server.sendBytes(binder_host::transport::encodeFrame(
        binder_host::transport::helloHeader(true), nullptr, &root)));
    FrameHeader garbage = binder_host::transport::channelHeader();
    // Flips a single bit of an otherwise valid header, so the magic is the only thing the client
    // can object to.
    garbage.magic ^= 1;
    EXPECT_TRUE(server.send(&garbage, sizeof garbage));
  });
  AIBinder* root = nullptr;
  ASSERT_EQ(ABinderHost_joinSocketPair(sv[0], nullptr, &root), STATUS_OK);
  serve.join();
  SpAIBinder held(root);
  // The bad frame follows the hello, so the join succeeds first and the session ends only when the
  // frame is read.
  EXPECT_TRUE(eventually([&] { return !AIBinder_isAlive(root); }));
  EXPECT_STREQ(ABinderHost_sessionEndReason(root), "malformed frame (bad magic)");

  SpAIBinder local(newService());
  // A local object has no session and so no reason; a null pointer is answered the same way.
  EXPECT_EQ(ABinderHost_sessionEndReason(local.get()), nullptr);
  EXPECT_EQ(ABinderHost_sessionEndReason(nullptr), nullptr);
}

}  // namespace
}  // namespace transport_test
