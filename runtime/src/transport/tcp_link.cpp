// The TCP link: connecting, securing and joining the connections of a session.
#include "transport/tcp_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "transport/failure_note.h"
#include "transport/session.h"

namespace binder_host::transport {

namespace {

// Opens the TCP connections of a session and makes each one ready for use. openJoined() runs the
// steps in order: dialTcp connects, secure adds TLS when configured, and sendJoin tells the server
// what the connection is for. Only the connecting side dials; a server link is handed its primary
// stream and refuses to open channels. The client must take the peer's token before it opens
// channels, and close() signals an eventfd that interrupts a pending dial.
binder_status_t connectStatus(int error) {
  switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return STATUS_NAME_NOT_FOUND;
    case ETIMEDOUT:
      return STATUS_TIMED_OUT;
    case EACCES:
    case EPERM:
      return STATUS_PERMISSION_DENIED;
    default:
      return STATUS_DEAD_OBJECT;
  }
}

}  // namespace

// Connects without blocking, so that the wait can end on the deadline or on `cancel`, which may be
// negative for none. `*out` is set only on success, and the socket stays non-blocking.
binder_status_t dialTcp(const Address& address, Deadline deadline, int cancel, UniqueFd* out) {
  UniqueFd fd(::socket(address.socket.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return STATUS_NO_MEMORY;
  const int one = 1;
  (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.socket),
                address.socketLength) != 0) {
    // An interrupted connect goes on in the background, so EINTR is waited for like EINPROGRESS
    // rather than retried.
    if (errno != EINPROGRESS && errno != EINTR) return connectStatus(errno);
    while (true) {
      pollfd fds[2] = {{fd.get(), POLLOUT, 0}, {cancel, POLLIN, 0}};
      const int ready = ::poll(fds, cancel >= 0 ? 2 : 1, deadline.remainingMs());
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return STATUS_UNKNOWN_ERROR;
      // Checked first, so a cancel wins even when the connection completes in the same poll.
      if (cancel >= 0 && fds[1].revents != 0) return STATUS_DEAD_OBJECT;
      if (fds[0].revents != 0) break;
      if (deadline.passed()) return STATUS_TIMED_OUT;
    }
    // A failed connect also wakes the poll, so only SO_ERROR tells whether the connection was
    // made.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return connectStatus(error);
  }
  *out = std::move(fd);
  return STATUS_OK;
}

binder_status_t secure(TcpStream* stream, const NetworkConfig& config, bool server,
                       const std::string& serverName, Deadline deadline, TlsOutcome* outcome) {
  *outcome = TlsOutcome();
  if (!config.tls()) return STATUS_OK;
  return stream->startTls(config, server, serverName, deadline, outcome);
}

pid_t nextRemotePid() {
  // Past every pid the kernel gives (at most 2^22), and positive: no kill(2) of it reaches a
  // process, or a group. 2^30 sessions go by before one comes back.
  static std::atomic<uint32_t> sessions{0};
  constexpr uint32_t kSpan = 0x40000000u;
  return static_cast<pid_t>(static_cast<uint32_t>(ABINDER_HOST_REMOTE_PID_FIRST) +
                            sessions.fetch_add(1, std::memory_order_relaxed) % kSpan);
}

// Runs after secure(), so with TLS the token travels encrypted. A timeout keeps its own status;
// other stream failures become STATUS_DEAD_OBJECT.
binder_status_t sendJoin(TcpStream* stream, JoinUse use, const SessionToken& token,
                         Deadline deadline) {
  const FrameParts join(joinHeader(use), token.data(), nullptr);
  switch (stream->write(join.iov, 3, nullptr, 0, deadline)) {
    case IoResult::kOk:
      return STATUS_OK;
    case IoResult::kTimedOut:
      return STATUS_TIMED_OUT;
    default:
      return STATUS_DEAD_OBJECT;
  }
}

TcpLink::TcpLink(std::unique_ptr<TcpStream> primary, std::shared_ptr<const NetworkConfig> config,
                 const SessionToken& token)
    : server_(true),
      config_(std::move(config)),
      primary_(std::move(primary)),
      token_(token),
      haveToken_(true),
      closing_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(primary_->fd(), reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    peerAddress_ = describeEndpoint(peer);
  }
}

TcpLink::TcpLink(const Address& address, std::shared_ptr<const NetworkConfig> config)
    : server_(false),
      address_(address),
      config_(std::move(config)),
      peerAddress_(describeEndpoint(address.socket)),
      closing_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

binder_status_t TcpLink::connect(const Address& address,
                                 std::shared_ptr<const NetworkConfig> config, Deadline deadline,
                                 std::unique_ptr<TcpLink>* out) {
  std::unique_ptr<TcpLink> link(new (std::nothrow) TcpLink(address, std::move(config)));
  // An invalid eventfd fails the connect, because dialTcp would take -1 as no cancel and close()
  // could not interrupt later dials.
  if (!link || !link->closing_.valid()) return STATUS_NO_MEMORY;
  // The first connection goes out before the server has given a token; takePeerToken() stores that
  // later, for the channel joins.
  if (auto s = link->openJoined(kJoinNewSession, deadline, &link->primary_); s != STATUS_OK) {
    return s;
  }
  *out = std::move(link);
  return STATUS_OK;
}

binder_status_t TcpLink::openJoined(JoinUse use, Deadline deadline,
                                    std::unique_ptr<TcpStream>* out) {
  UniqueFd fd;
  if (auto s = dialTcp(address_, deadline, closing_.get(), &fd); s != STATUS_OK) return s;
  std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(fd));
  if (!stream) return STATUS_NO_MEMORY;
  const std::string& name = config_->peerName().empty() ? address_.host : config_->peerName();
  TlsOutcome outcome;
  if (auto s = secure(stream.get(), *config_, false, name, deadline, &outcome); s != STATUS_OK) {
    noteHandshakeFailure(s, outcome.refusal, outcome.byPeer, "the TLS handshake", outcome.alert,
                         outcome.detail);
    return s;
  }
  if (auto s = sendJoin(stream.get(), use, token_, deadline); s != STATUS_OK) return s;
  *out = std::move(stream);
  return STATUS_OK;
}

void TcpLink::threadDone() {
  // OpenSSL keeps an error queue (and more) per thread, freed when the thread ends, unless
  // the process has already run its exit handlers, which free OpenSSL: a session thread that
  // ends as the process exits would leak it.
  if (config_->tls()) OPENSSL_thread_stop();
}

IoResult TcpLink::sendHello(const iovec* iov, int count, Deadline deadline) {
  return primary_->write(iov, count, nullptr, 0, deadline);
}

PeerCredentials TcpLink::peerCredentials(const PeerCredentials&) {
  // Nothing about the peer's processes is known here: a pid that no process has, of this
  // session alone, and the uid its certificate maps to (never a local user's unless the map
  // says so).
  PeerCredentials credentials;
  credentials.pid = nextRemotePid();
  credentials.uid = config_->uidOf(primary_->peerCertificate());
  credentials.gid = static_cast<gid_t>(ABINDER_HOST_REMOTE_UID);
  credentials.valid = true;
  return credentials;
}

// A server accepts only an empty token, since it already holds the session's. A client needs
// exactly kSessionTokenSize bytes, which also keeps the copy within token_.
bool TcpLink::takePeerToken(const uint8_t* token, size_t size) {
  if (server_) return size == 0;
  if (size != kSessionTokenSize) return false;
  std::copy(token, token + size, token_.begin());
  haveToken_ = true;
  return true;
}

binder_status_t TcpLink::openChannel(std::unique_ptr<Stream>* stream, UniqueFd*) {
  if (server_ || !haveToken_) return STATUS_INVALID_OPERATION;
  // A connect is bounded like a handshake, and by the calling thread's own deadline.
  const Deadline deadline =
      Deadline::forCall().earlier(Deadline::after(std::chrono::milliseconds(kHandshakeTimeoutMs)));
  std::unique_ptr<TcpStream> joined;
  if (auto s = openJoined(kJoinClientCalls, deadline, &joined); s != STATUS_OK) {
    // A server turned away for load says so; any other failure leaves the call without a peer.
    return s == STATUS_TIMED_OUT || s == STATUS_WOULD_BLOCK ? s : STATUS_DEAD_OBJECT;
  }
  *stream = std::move(joined);
  return STATUS_OK;
}

// Opens a connection for the server's calls, bounded by the handshake timeout alone, as no call's
// deadline applies. Unlike openChannel(), it returns the status of a failed join unchanged.
binder_status_t TcpLink::openServedChannel(std::unique_ptr<Stream>* stream) {
  if (server_ || !haveToken_) return STATUS_INVALID_OPERATION;
  std::unique_ptr<TcpStream> joined;
  if (auto s = openJoined(kJoinServerCalls,
                          Deadline::after(std::chrono::milliseconds(kHandshakeTimeoutMs)), &joined);
      s != STATUS_OK) {
    return s;
  }
  *stream = std::move(joined);
  return STATUS_OK;
}

// Nothing here reads the eventfd back, so it stays readable: a dial waiting in poll ends, and so
// does any later one that has to wait.
void TcpLink::close() {
  const uint64_t one = 1;
  while (::write(closing_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace binder_host::transport
