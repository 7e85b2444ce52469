// The link over Unix domain stream sockets: channels are socket pairs whose far end travels over
// the primary socket (SCM_RIGHTS), and the peer's identity is what the kernel reports for it
// (SCM_CREDENTIALS with the hello, else SO_PEERCRED).
#pragma once

#include <atomic>
#include <memory>

#include "transport/link.h"

namespace binder_host::transport {

// A connected Unix stream socket. Writes never raise SIGPIPE.
class UnixStream final : public Stream {
 public:
  explicit UnixStream(UniqueFd socket) : fd_(std::move(socket)) {}

  IoResult write(const iovec* iov, int count, const int* fds, size_t fdCount,
                 Deadline deadline) override;
  IoResult writeNow(const iovec* iov, int count, const int* fds, size_t fdCount,
                    size_t* written) override;
  IoResult read(void* buffer, size_t size, size_t* got, Ancillary* ancillary,
                Deadline deadline) override;
  bool readableWithin(std::chrono::microseconds spin) override;
  void shutdown() override;

  // As write(), with this process's credentials (checked by the kernel) beside the first byte.
  IoResult writeWithCredentials(const iovec* iov, int count, Deadline deadline);
  int fd() const { return fd_.get(); }

 private:
  IoResult send(const iovec* iov, int count, const int* fds, size_t fdCount, bool withCredentials,
                Deadline deadline, size_t* writtenNow);
  // Until the socket is ready for `events` (POLLIN or POLLOUT), or the deadline passes.
  IoResult wait(short events, Deadline deadline);

  UniqueFd fd_;
};

class UnixLink final : public Link {
 public:
  explicit UnixLink(UniqueFd socket);

  Stream& primary() override { return primary_; }
  bool passesDescriptors() const override { return true; }
  IoResult sendHello(const iovec* iov, int count, Deadline deadline) override;
  PeerCredentials peerCredentials(const PeerCredentials& withHello) override;
  void handshakeDone() override;
  binder_status_t openChannel(std::unique_ptr<Stream>* stream, UniqueFd* offer) override;
  std::unique_ptr<Stream> adoptOfferedChannel(UniqueFd fd) override;

 private:
  UnixStream primary_;
};

// Whether `fd` is a Unix stream socket.
bool isUnixStreamSocket(int fd);
// The credentials the kernel recorded for the other end of a connected Unix socket.
PeerCredentials socketPeerCredentials(int fd);
bool setPassCredentials(int fd, bool on);

}  // namespace binder_host::transport
