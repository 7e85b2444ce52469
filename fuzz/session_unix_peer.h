// The hostile peer over Unix sockets (session_server_fuzzer, session_client_fuzzer): a socket
// pair or a socket path, the hello as the input says (with credentials, a root, or broken), the
// fuzzer's channels offered as socket pairs in kChannel frames (or offers that lie), and the
// runtime's channels taken from its kChannel frames.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "session_peer.h"
#include "transport/unix_link.h"

namespace ztchip_fuzz::session {

inline bool makeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// A client socket connected to the server at `path`.
inline UniqueFd connectTo(const std::string& path) {
  sockaddr_un addr;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || !makeAddress(path, &addr) ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return UniqueFd();
  }
  return fd;
}

// A socket listening at `path` (replacing what was there).
inline UniqueFd listenOn(const std::string& path) {
  sockaddr_un addr;
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || !makeAddress(path, &addr) ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

class UnixPeer final : public Peer<UnixStream> {
 public:
  // The fuzzer's channels (the runtime serves at most this many; one more is a fault).
  static constexpr size_t kMaxOwnChannels = ABINDER_HOST_MAX_THREADS_PER_SESSION;

  UnixPeer(UniqueFd primary, Input* in) : Peer(in) { primary_ = connectionOf(std::move(primary)); }

  uint64_t theirRoot() const { return theirRoot_; }
  bool passesDescriptors() const override { return true; }

  // Sends the fuzzer's hello as the input says; false when it is not one the runtime accepts.
  bool sendHello(HelloKind kind) {
    FrameHeader h = helloHeader(kind == kHelloWithRoot || kind == kHelloWithRootAndCredentials);
    WireObject root{0, kSenderObject, 0};
    if (h.objectCount != 0) root.id = newOwnId();
    switch (kind) {
      case kHelloPlain:
      case kHelloWithRoot:
        return send(*primary_, encodeFrame(h, nullptr, &root));
      case kHelloWithCredentials:
      case kHelloWithRootAndCredentials: {
        const Bytes bytes = encodeFrame(h, nullptr, &root);
        const iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
        return primary_->stream->writeWithCredentials(&iov, 1, deadline()) == IoResult::kOk;
      }
      case kHelloWrongVersion:
        h.code = kProtocolVersion + 1 + in_.byte();
        break;
      case kHelloRefusal:
        h = refusedHelloHeader();
        break;
      case kHelloBadObjects: {
        // Or, when neither comes, a good hello after all: its root counts as sent.
        const bool receiver = (in_.byte() & 1) != 0;
        h = helloHeader(true);
        root = {0, receiver ? kReceiverObject : kSenderObject, receiver ? 1 : newOwnId()};
        if ((in_.byte() & 1) != 0) h.objectCount = 2;
        break;
      }
      case kHelloNotAHello:
        h = transactionHeader(1, kProbeEcho, FLAG_ONEWAY, 0, 0, false);
        break;
      case kHelloGarbage:
        (void)send(*primary_, readData(in_));
        // Nothing more comes: the runtime must not wait out its handshake on half a hello.
        ::shutdown(primary_->fd(), SHUT_WR);
        hostile_ = true;
        return false;
      default:
        primary_->close();
        hostile_ = true;
        return false;
    }
    hostile_ = true;
    const WireObject objects[2] = {root, root};
    (void)send(*primary_, encodeFrame(h, nullptr, objects));
    return false;
  }

  // The runtime's hello: always first, always well formed. False when the runtime closed instead
  // (it refuses a broken hello of ours only after sending its own).
  bool readHello() {
    const FrameReader::Result result = primary_->readFrame(deadline());
    if (result != FrameReader::Result::kFrame) {
      primary_->open = false;
      return false;
    }
    const Frame& f = primary_->frame;
    FUZZ_EXPECT(f.header.kind == kHello && f.header.code == kProtocolVersion);
    // A server on a path reads the client's hello first, and refuses one it cannot accept.
    if (f.header.flags != 0) {
      FUZZ_EXPECT(f.header.flags == ::binder_host::transport::kHelloRefused && hostile_);
      primary_->open = false;
      return false;
    }
    if (!f.objects.empty()) {
      FUZZ_EXPECT(f.objects.front().kind == kSenderObject);
      theirRoot_ = f.objects.front().id;
      noteTheirObject(theirRoot_);
    }
    return true;
  }

 private:
  static std::unique_ptr<Connection> connectionOf(UniqueFd fd) {
    return std::make_unique<Connection>(std::make_unique<UnixStream>(std::move(fd)));
  }

  void newChannel() override {
    const auto offer = static_cast<ChannelOffer>(in_.byte() % 4);
    if (ours_.size() >= kMaxOwnChannels) hostile_ = true;
    const Bytes frame = encodeFrame(channelHeader());
    UniqueFd near, far;
    FUZZ_EXPECT(socketPair(&near, &far));
    switch (offer) {
      case kOfferSocket: {
        const int fd = far.get();
        if (send(*primary_, frame, &fd, 1)) {
          ours_.push_back(connectionOf(std::move(near)));
        }
        return;
      }
      case kOfferNoFd:
        hostile_ = true;
        (void)send(*primary_, frame);
        return;
      case kOfferPipe: {
        hostile_ = true;
        int p[2];
        FUZZ_EXPECT(::pipe2(p, O_CLOEXEC) == 0);
        UniqueFd readEnd(p[0]), writeEnd(p[1]);
        const int fd = readEnd.get();
        (void)send(*primary_, frame, &fd, 1);
        return;
      }
      default: {
        hostile_ = true;
        fdsAstray_ = true;
        const int fds[2] = {far.get(), near.get()};
        (void)send(*primary_, frame, fds, 2);
        return;
      }
    }
  }

  // The runtime offers a channel for its calls.
  bool onLinkFrame(const Frame& f) override {
    if (f.header.kind != kChannel) return false;
    UniqueFd fd = primary_->reader.takeFd();
    FUZZ_EXPECT(fd.valid());
    theirs_.push_back(connectionOf(std::move(fd)));
    return true;
  }

  uint64_t theirRoot_ = 0;
};

}  // namespace ztchip_fuzz::session
