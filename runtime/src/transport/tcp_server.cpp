// The TCP acceptor: connection threads, session tokens and joins.
#include "transport/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "transport/debug_log.h"
#include "transport/session.h"
#include "transport/session_slots.h"

namespace binder_host::transport {

namespace {

// Used for the errno of both bind and listen. EADDRNOTAVAIL becomes STATUS_BAD_VALUE because the
// address the caller gave is not one of this host's.
binder_status_t bindStatus(int error) {
  switch (error) {
    case EADDRINUSE:
      return STATUS_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
      return STATUS_PERMISSION_DENIED;
    case EADDRNOTAVAIL:
      return STATUS_BAD_VALUE;
    default:
      return STATUS_UNKNOWN_ERROR;
  }
}

// Whom a connection's sessions count against: its certificate, else (plain TCP) its address.
std::string peerKey(const TcpStream& stream) {
  // The fingerprint comes first, so a peer with a certificate counts as one whichever address it
  // connects from.
  if (const PeerCertificate* certificate = stream.peerCertificate())
    return certificate->fingerprint;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // Peers whose address cannot be read all share the key "?", and so one share of the sessions.
  if (::getpeername(stream.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  return shareKeyOf(peer);
}

// Fills the whole token or returns false, in which case part of it may be unfilled and it must not
// be used. A short read only advances `got`, and a signal repeats the call.
bool randomToken(SessionToken* token) {
  size_t got = 0;
  while (got < token->size()) {
    const ssize_t n = ::getrandom(token->data() + got, token->size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// `*out` is set only on success. On any earlier return the half-built server is destroyed here,
// and its destructor finds no thread to stop.
binder_status_t TcpServer::start(const Address& address, StrongBinder root,
                                 std::shared_ptr<const NetworkConfig> config,
                                 std::unique_ptr<TcpServer>* out) {
  std::unique_ptr<TcpServer> server(new (std::nothrow) TcpServer);
  if (!server) return STATUS_NO_MEMORY;
  server->config_ = std::move(config);
  server->root_ = std::move(root);
  // Non-blocking, because a connection can vanish between poll and accept4; a blocking accept
  // would then hold the loop and delay stop().
  server->listener_.reset(
      ::socket(address.socket.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  server->stopEvent_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!server->listener_.valid() || !server->stopEvent_.valid()) return STATUS_NO_MEMORY;
  const int fd = server->listener_.get();
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (address.socket.ss_family == AF_INET6) {
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.socket), address.socketLength) != 0) {
    return bindStatus(errno);
  }
  if (::listen(fd, 128) != 0) return bindStatus(errno);
  // Reads back the address actually bound: asked for port 0, the kernel picks one, and port() must
  // report that.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return STATUS_UNKNOWN_ERROR;
  }
  server->port_ = portOf(bound);
  try {
    // The accept thread uses the refusal log and the port, so both are set before it starts. It
    // keeps the raw server pointer, which stays good when the unique_ptr moves to the caller.
    server->refusals_ = std::make_unique<RefusalLog>("tcp:" + describeEndpoint(bound));
    server->acceptThread_ = std::thread(&TcpServer::acceptLoop, server.get());
  } catch (const std::exception&) {
    return STATUS_NO_MEMORY;
  }
  *out = std::move(server);
  return STATUS_OK;
}

TcpServer::~TcpServer() {
  if (!acceptThread_.joinable()) return;  // it never started
  stop();
  acceptThread_.join();
}

// Nothing reads the eventfd, so one write leaves it readable for good: a stop raised while the
// loop is busy elsewhere is seen at its next poll, and repeated calls do no harm.
void TcpServer::stop() {
  const uint64_t one = 1;
  while (::write(stopEvent_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Waits on a flag rather than the bare notification, so a call made after the server finished
// returns at once.
void TcpServer::wait() {
  std::unique_lock<std::mutex> lock(finishedMutex_);
  finishedCv_.wait(lock, [this] { return finished_; });
}

void TcpServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stopEvent_.get(), POLLIN, 0}};
    // Wakes now and then to let go of connections that ended, even when nobody connects.
    const int ready = ::poll(fds, 2, 1000);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    reap();
    refusals_->tick();
    if (ready == 0) continue;
    // Looked at before the listener, so that a steady flow of newcomers cannot put off the stop.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) break;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    UniqueFd client(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                              SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.valid()) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: back off instead of spinning on the pending connection.
        pollfd stopped{stopEvent_.get(), POLLIN, 0};
        (void)::poll(&stopped, 1, 100);
      }
      continue;
    }
    startConnection(std::move(client), peer);
  }
  finish();
}

// Runs on the accept thread. Asks for a handshake place, turns the connection away or wakes the
// one it displaces, then starts its thread. mutex_ is held from the admission to the splice, so
// other threads see the whole change or none of it.
void TcpServer::startConnection(UniqueFd client, const sockaddr_storage& peer) {
  const int one = 1;
  (void)::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(client));
  // A list of one, filled before the thread exists: the later splice allocates nothing and leaves
  // the element where it is, so the pointer given to the thread stays good.
  std::list<Connection> added;
  std::string address;
  HandshakePlaces::Admission admission;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t id = nextId_++;
  try {
    added.emplace_back();
    added.back().peer = describeEndpoint(peer);
    address = shareKeyOf(peer);
    if (stream) admission = places_.admit(id, address);
  } catch (const std::bad_alloc&) {
    return;
  }
  Connection& c = added.back();
  if (!admission.admitted) {
    // The refusal makes socket calls and writes to the log, neither of which should hold up
    // threads waiting for mutex_.
    lock.unlock();
    if (!stream) {
      debugLine("tcp server on port %u closed a connection from %s at once: no descriptor",
                static_cast<unsigned>(port_), c.peer.c_str());
      return;
    }
    // Before any thread: a fresh socket takes the few bytes of a plain refusal at once.
    stream->refuse(ABINDER_HOST_REFUSAL_BUSY, Deadline::after(std::chrono::milliseconds(0)));
    refusals_->record(ABINDER_HOST_REFUSAL_BUSY, c.peer,
                      "its address holds its whole share of those places");
    return;
  }
  if (admission.displaced) {
    for (Connection& other : connections_) {
      if (other.id != *admission.displaced) continue;
      // The displaced thread clears `joining` under this same mutex before it gives its stream
      // away, so the pointer is good here. interrupt() only ends the waiting and leaves the socket
      // open, unlike shutdown(), so that thread can still send its refusal.
      other.displaced = true;
      if (other.joining != nullptr) other.joining->interrupt();
      break;
    }
  }
  c.id = id;
  c.joining = stream.get();
  try {
    // The new thread may run at once, but it needs mutex_ before it can mark itself done, so the
    // entry is in connections_ by then.
    c.thread = std::thread(&TcpServer::serve, this, &c, std::move(stream));
  } catch (const std::system_error&) {
    // No thread will run serve() to give the place back, so it is returned here.
    places_.release(id);
    debugLine("tcp server on port %u closed a connection from %s at once: no thread",
              static_cast<unsigned>(port_), c.peer.c_str());
    return;
  }
  connections_.splice(connections_.end(), added);
}

void TcpServer::reap() {
  std::list<Connection> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, after which `it` belongs to `done` and stepping from it would
      // leave connections_.
      auto next = std::next(it);
      if (it->done.load(std::memory_order_acquire)) done.splice(done.end(), connections_, it);
      it = next;
    }
  }
  // Joined without the lock. These threads have already set `done`, their last step, so the wait
  // is short.
  for (Connection& c : done) c.thread.join();
}

// The life of one connection's thread: TLS, the join frame, then a session, a channel handed over,
// or a refusal. One deadline covers TLS and join together, so a peer slow in the first has less
// time for the second.
void TcpServer::serve(Connection* connection, std::unique_ptr<TcpStream> stream) {
  const Deadline deadline = Deadline::after(std::chrono::milliseconds(kHandshakeTimeoutMs));
  // The peer is checked before any of its bytes is taken for a frame.
  TlsOutcome outcome;
  const binder_status_t secured =
      secure(stream.get(), *config_, true, std::string(), deadline, &outcome);
  FrameHeader header{};
  SessionToken token{};
  IoResult joinRead = IoResult::kError;
  if (secured == STATUS_OK) {
    // Exactly the join: what follows belongs to the session's own reader.
    joinRead = stream->readExactly(&header, sizeof header, deadline);
    if (joinRead == IoResult::kOk && checkHeader(header) == DecodeError::kNone &&
        header.kind == kJoin && header.dataSize != 0) {
      // The join of a new session carries no token; waiting for one would only run into the
      // deadline.
      joinRead = stream->readExactly(token.data(), token.size(), deadline);
    }
  }
  bool displaced = false;
  bool stopping = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)places_.release(connection->id);
    // From here neither finish() nor a newcomer can reach the stream, so it may be moved or
    // destroyed. The place is released and `displaced` read under the same lock, so the connection
    // cannot be displaced after the flag was read.
    connection->joining = nullptr;
    displaced = connection->displaced;
    stopping = stopping_;
  }
  // The header is checked again because joinRead is also kOk when a whole header arrived that was
  // no join.
  const bool joined = secured == STATUS_OK && joinRead == IoResult::kOk &&
                      checkHeader(header) == DecodeError::kNone && header.kind == kJoin;
  if (joined && !displaced && !stopping) {
    if (header.flags == kJoinNewSession) {
      runSession(connection, std::move(stream));
    } else {
      join(std::move(stream), static_cast<JoinUse>(header.flags), token, deadline);
    }
  } else if (displaced) {
    // Told apart before refusalOf(): the interrupt makes the handshake or read fail as if the peer
    // had left, which would hide the real reason.
    stream->refuse(ABINDER_HOST_REFUSAL_BUSY, Deadline::after(std::chrono::milliseconds(0)));
    refusals_->record(ABINDER_HOST_REFUSAL_BUSY, connection->peer,
                      "a newcomer took its place, as its address held the most");
  } else if (!stopping) {
    const ABinderHost_Refusal refusal = refusalOf(secured, outcome, joinRead, header);
    const char* detail = refusal == ABINDER_HOST_REFUSAL_BY_PEER         ? outcome.alert
                         : refusal == ABINDER_HOST_REFUSAL_BAD_HANDSHAKE ? outcome.detail
                                                                         : nullptr;
    // Long enough for a peer that sent on after its refusal (a join, a hello) to read it.
    const Deadline linger = deadline.earlier(Deadline::after(std::chrono::milliseconds(500)));
    if (refusal == ABINDER_HOST_REFUSAL_BY_PEER || refusal == ABINDER_HOST_REFUSAL_BAD_HANDSHAKE) {
      // Its alert said it all; or it speaks neither TLS nor this protocol, and no word of ours
      // would mean anything to it.
      stream->lingerAfterRefusal(linger);
    } else if (refusal != ABINDER_HOST_REFUSAL_NONE) {
      stream->refuse(refusal, linger);
    } else {
      debugLine("tcp server on port %u: %s left before it joined", static_cast<unsigned>(port_),
                connection->peer.c_str());
    }
    if (refusal != ABINDER_HOST_REFUSAL_NONE) refusals_->record(refusal, connection->peer, detail);
  }
  // Must stay the last use of `connection`: once reap() sees it, the thread is joined and the
  // entry destroyed. The release pairs with the acquire there.
  connection->done.store(true, std::memory_order_release);
}

// Goes from the most specific cause to the least. What startTls found itself, such as a plain
// frame sent to a TLS server, wins over a reason drawn from the status. NONE means the connection
// merely ended, and nothing is sent or counted.
ABinderHost_Refusal TcpServer::refusalOf(binder_status_t secured, const TlsOutcome& outcome,
                                         IoResult joinRead, const FrameHeader& join) const {
  if (secured != STATUS_OK) {
    if (outcome.refusal != ABINDER_HOST_REFUSAL_NONE) return outcome.refusal;
    if (secured == STATUS_TIMED_OUT) return ABINDER_HOST_REFUSAL_TOO_SLOW;
    // OpenSSL refused what the peer sent: not TLS 1.3, or not TLS at all.
    if (secured == STATUS_PERMISSION_DENIED) return ABINDER_HOST_REFUSAL_BAD_HANDSHAKE;
    return ABINDER_HOST_REFUSAL_NONE;  // it went away
  }
  if (joinRead == IoResult::kTimedOut) return ABINDER_HOST_REFUSAL_TOO_SLOW;
  if (joinRead != IoResult::kOk) return ABINDER_HOST_REFUSAL_NONE;
  // A plain server reads a TLS client's ClientHello where the join belongs.
  if (!config_->tls() && looksLikeTlsRecord(reinterpret_cast<const uint8_t*>(&join), sizeof join)) {
    // The header's raw bytes are tested: a ClientHello record opening with 0x16 0x03 0x01 matches.
    return ABINDER_HOST_REFUSAL_SPEAKS_PLAIN;
  }
  return ABINDER_HOST_REFUSAL_BAD_HANDSHAKE;
}

// Returns only when the session has ended, so the connection's thread is the session's for its
// whole life.
void TcpServer::runSession(Connection* connection, std::unique_ptr<TcpStream> stream) {
  SessionToken token;
  if (!randomToken(&token)) return;
  // Read while the stream is still here; it moves into the link below.
  std::string peer = peerKey(*stream);
  ABinderHost_Refusal refusal = ABINDER_HOST_REFUSAL_NONE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t ofPeer = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second.session.expired()) {
        it = sessions_.erase(it);
        continue;
      }
      ofPeer += it->second.peer == peer;
      ++it;
    }
    // No TCP peer is trusted as the server's own user: each holds a share.
    if (!hasSessionRoom(sessions_.size(), ofPeer, false)) {
      // A full server is reported ahead of the peer's own share when both limits are reached.
      refusal = sessions_.size() >= ABINDER_HOST_MAX_SESSIONS_PER_SERVER
                    ? ABINDER_HOST_REFUSAL_SESSIONS_FULL
                    : ABINDER_HOST_REFUSAL_PEER_SHARE;
    }
  }
  if (refusal != ABINDER_HOST_REFUSAL_NONE) {
    // A fresh connection takes a hello at once; the deadline only bounds a stuck peer.
    stream->refuse(refusal, Deadline::after(std::chrono::milliseconds(100)));
    refusals_->record(refusal, connection->peer);
    return;
  }
  std::shared_ptr<Session> session =
      Session::create(std::make_unique<TcpLink>(std::move(stream), config_, token), root_);
  if (!session) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // Entered before run(), so that a client which has learned its token finds the session when
      // its channels join.
      sessions_[token] = Entry{session, std::move(peer)};
    } catch (const std::bad_alloc&) {
      session->close("no memory for the session's token");
    }
    connection->session = session;
    // finish() sets stopping_ and closes the sessions it finds under this mutex. Either it finds
    // the one just stored, or this test sees the flag, so no session outlasts the stop unnoticed.
    if (stopping_) session->close("the server stopped");
  }
  session->run(true);
  std::lock_guard<std::mutex> lock(mutex_);
  // Erased by hand because the Connection holds a shared_ptr until it is reaped, and the weak_ptr
  // would not expire before that.
  sessions_.erase(token);
}

void TcpServer::join(std::unique_ptr<TcpStream> stream, JoinUse use, const SessionToken& token,
                     Deadline deadline) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(token);
    // Only the lookup is locked. The shared_ptr keeps the session alive through waitHandshake(),
    // which may last until the deadline and would otherwise block every other connection.
    if (it != sessions_.end()) session = it->second.session.lock();
  }
  // Unknown or ended sessions are refused by closing; so is a peer other than the session's.
  if (!session || !session->waitHandshake(deadline)) return;
  const PeerCertificate* owner = session->peerCertificate();
  const PeerCertificate* joiner = stream->peerCertificate();
  // Both sides have a certificate or neither does; this first test also ensures `joiner` is not
  // null when the fingerprints are compared.
  if ((owner == nullptr) != (joiner == nullptr) ||
      (owner != nullptr && owner->fingerprint != joiner->fingerprint)) {
    return;
  }
  (void)session->adoptJoinedChannel(std::move(stream), use == kJoinServerCalls);
}

// Runs last on the accept thread, so no connection can be added meanwhile. Wakes every connection,
// whether still joining or running a session, and then waits for them all.
void TcpServer::finish() {
  std::list<Connection> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Connection& c : connections_) {
      if (c.joining != nullptr) c.joining->shutdown();
      if (c.session) c.session->close("the server stopped");
    }
    // Swapped out so the joins happen without mutex_, which the ending threads still need.
    // Swapping lists keeps the elements in place, so the threads' pointers hold.
    all.swap(connections_);
  }
  for (Connection& c : all) c.thread.join();
  // After the joins, as connection threads record refusals and runSession() reads root_ until they
  // end.
  refusals_->flush();
  root_ = StrongBinder();
  std::lock_guard<std::mutex> lock(finishedMutex_);
  // Set last, so when wait() returns every connection thread has been joined and the root let go.
  finished_ = true;
  finishedCv_.notify_all();
}

}  // namespace binder_host::transport
