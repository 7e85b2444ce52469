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

// Whether `bytes` start as a TLS record does (a content type of TLS 1.3's, version 3.x).
bool looksLikeTlsRecord(const uint8_t* bytes, size_t size);

// How a TLS handshake ended, beyond its status.
struct TlsOutcome {
  // The check that failed (ABINDER_HOST_REFUSAL_NONE when none did, or the cause is unknown).
  ABinderHost_Refusal refusal = ABINDER_HOST_REFUSAL_NONE;
  bool byPeer = false;           // the peer refused this side, by a refused hello or an alert
  const char* alert = nullptr;   // the alert the peer sent, in OpenSSL's words
  const char* detail = nullptr;  // OpenSSL's reason of a failure with no refusal, for logs
};

class TcpStream final : public Stream {
 public:
  // Takes a connected socket. Null when no wake-up descriptor can be had.
  static std::unique_ptr<TcpStream> create(UniqueFd socket);
  ~TcpStream() override;

  // Runs the TLS handshake, and checks the peer's certificate as `config` says. On the client,
  // `serverName` is the name or IP the server's certificate must carry (CA checks only).
  // STATUS_OK; STATUS_PERMISSION_DENIED when either side refused the other (a certificate check,
  // or a peer that does not speak TLS: the server sees a frame where a TLS record belongs, the
  // client a refused hello saying so); a client the server turned away by a refused hello before
  // TLS gets that refusal's status (STATUS_WOULD_BLOCK for load); STATUS_TIMED_OUT;
  // STATUS_DEAD_OBJECT when the connection failed. `*outcome` says which check failed.
  [[nodiscard]] binder_status_t startTls(const NetworkConfig& config, bool server,
                                         const std::string& serverName, Deadline deadline,
                                         TlsOutcome* outcome);
  const PeerCertificate* peerCertificate() const { return tls_ ? &peer_ : nullptr; }
  // Plain TCP: whether the first bytes the peer sent are a TLS record (it speaks TLS).
  bool peerSpokeTls() const;

  IoResult write(const iovec* iov, int count, const int* fds, size_t fdCount,
                 Deadline deadline) override;
  IoResult writeNow(const iovec* iov, int count, const int* fds, size_t fdCount,
                    size_t* written) override;
  IoResult read(void* buffer, size_t size, size_t* got, Ancillary* ancillary,
                Deadline deadline) override;
  bool readableWithin(std::chrono::microseconds spin) override;
  void shutdown() override;

  // Wakes a thread waiting on the stream, as shutdown() does, but leaves the connection open so
  // that the thread can still tell the peer why it goes (refuse()). Safe from any thread.
  void interrupt();
  // Turns the peer away with a refused hello saying `refusal`: in plain bytes while no TLS byte
  // has gone to it, through TLS once the handshake is done (in between not at all: its TLS would
  // take plain bytes for a broken record). Then ends the connection so that the peer reads them
  // before its end: what it sent is read and dropped until it closes or `linger` passes, as
  // closing over unread bytes would reset the connection.
  void refuse(ABinderHost_Refusal refusal, Deadline linger);
  // As refuse() with nothing to say: after a TLS alert, which is on its way already.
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
  // The handshake's first bytes from the peer, once in the inbox: whether they are a frame of
  // this transport rather than TLS, and on the client, the refusal that frame says.
  bool inboxHoldsFrame() const;
  binder_status_t readRefusal(Deadline deadline, TlsOutcome* outcome);

  UniqueFd fd_;
  UniqueFd wake_;  // an eventfd, readable once shut down or interrupted
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> interrupted_{false};
  // What the last failed SSL call met: the alert the peer sent and OpenSSL's reason (static
  // strings of OpenSSL's).
  const char* alert_ = nullptr;
  const char* sslReason_ = nullptr;
  uint8_t firstBytes_[3] = {};  // plain TCP: what the peer sent first
  size_t firstCount_ = 0;
  std::mutex sslMutex_;
  SSL* ssl_ = nullptr;
  std::unique_ptr<TlsInbox> inbox_;  // TLS only; its bytes are the reader's, its bounds sslMutex_'s
  bool tls_ = false;
  PeerCertificate peer_;
  std::vector<uint8_t> gathered_;  // the writer's: a frame's parts in one TLS record
};

}  // namespace binder_host::transport
