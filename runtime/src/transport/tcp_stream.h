// A TCP connection as a Stream, plain or under TLS 1.3. Every wait is a poll(2) with the deadline
// and a wake-up descriptor, so shutdown() wakes any thread at once; a read without a deadline,
// plain or TLS, blocks in recv(2) instead, which shutdown(2) wakes.
// OpenSSL's SSL object takes one call at a time, so each SSL call holds a lock (the reader's and
// the writer's calls never overlap) and the waiting between them is done without it: OpenSSL
// reads the socket's bytes from an inbox that the reader fills without the lock.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/network_config.h"
#include "transport/stream.h"

namespace binder_host::transport {

struct TlsInbox;

class TcpStream final : public Stream {
 public:
  // Takes a connected socket. Null when no wake-up descriptor can be had.
  static std::unique_ptr<TcpStream> create(UniqueFd socket);
  ~TcpStream() override;

  // Runs the TLS handshake, and checks the peer's certificate as `config` says. On the client,
  // `serverName` is the name or IP the server's certificate must carry (CA checks only).
  // STATUS_OK; STATUS_PERMISSION_DENIED when either side refused the other (or the peer does
  // not speak TLS); STATUS_TIMED_OUT; STATUS_DEAD_OBJECT when the connection failed.
  [[nodiscard]] binder_status_t startTls(const NetworkConfig& config, bool server,
                                         const std::string& serverName, Deadline deadline);
  const PeerCertificate* peerCertificate() const { return tls_ ? &peer_ : nullptr; }
  // Whether the peer sent a TLS alert (it refused this side's certificate, say).
  bool alerted() const { return alerted_.load(std::memory_order_relaxed); }

  IoResult write(const iovec* iov, int count, const int* fds, size_t fdCount,
                 Deadline deadline) override;
  IoResult writeNow(const iovec* iov, int count, const int* fds, size_t fdCount,
                    size_t* written) override;
  IoResult read(void* buffer, size_t size, size_t* got, Ancillary* ancillary,
                Deadline deadline) override;
  bool readableWithin(std::chrono::microseconds spin) override;
  void shutdown() override;

  // Ends a connection whose peer was refused: what it sent meanwhile is read and dropped until it
  // closes or `deadline` passes, so that closing does not reset the connection before the peer
  // has read why (a TLS alert).
  void lingerAfterRefusal(Deadline deadline);

  int fd() const { return fd_.get(); }

  // Reads exactly `size` bytes (never more, so the next reader finds the rest).
  [[nodiscard]] IoResult readExactly(void* buffer, size_t size, Deadline deadline);

 private:
  TcpStream(UniqueFd socket, UniqueFd wake);

  enum class Wait { kReady, kTimedOut, kShutDown, kFailed };
  Wait waitFor(short events, Deadline deadline);
  // The same as the IoResult of a read or write that waited.
  IoResult waitIo(short events, Deadline deadline);
  // One SSL call under the lock: its result, and SSL_get_error's reading of it.
  template <typename Call>
  int sslCall(Call call, int* error);
  // As write(); with `written`, only what goes at once.
  IoResult send(const iovec* iov, int count, Deadline deadline, size_t* written);
  IoResult sendTls(const uint8_t* bytes, size_t size, Deadline deadline, size_t* written);
  // Once OpenSSL has taken every byte of the inbox and wants more: waits for the socket's next
  // bytes (or its end) and puts them there.
  IoResult fillInbox(Deadline deadline);

  UniqueFd fd_;
  UniqueFd wake_;  // an eventfd, readable once shut down
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> alerted_{false};
  std::mutex sslMutex_;
  SSL* ssl_ = nullptr;
  std::unique_ptr<TlsInbox> inbox_;  // TLS only; its bytes are the reader's, its bounds sslMutex_'s
  bool tls_ = false;
  PeerCertificate peer_;
  std::vector<uint8_t> gathered_;  // the writer's: a frame's parts in one TLS record
};

}  // namespace binder_host::transport
