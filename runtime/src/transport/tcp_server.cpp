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

// Both bind and listen failures in start pass through here, so a port already in use reaches the
// caller as STATUS_ALREADY_EXISTS whichever call reports it.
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
  // Clients behind one address are told apart by certificate. Plain TCP peers share a key by
  // address, and those whose address can't be read all count together under "?".
  if (const PeerCertificate* certificate = stream.peerCertificate())
    return certificate->fingerprint;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(stream.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  return shareKeyOf(peer);
}

// getrandom may return fewer bytes than asked or be interrupted, so the loop continues from `got`
// until the array is full. On false the token is only partly filled and must not be used.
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

binder_status_t TcpServer::start(const Address& address, StrongBinder root,
                                 std::shared_ptr<const NetworkConfig> config,
                                 std::unique_ptr<TcpServer>* out) {
  std::unique_ptr<TcpServer> server(new (std::nothrow) TcpServer);
  if (!server) return STATUS_NO_MEMORY;
  server->config_ = std::move(config);
  server->root_ = std::move(root);
  server->listener_.reset(
      ::socket(address.socket.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Nothing reads this eventfd, so once written it stays readable for both the main poll and the
  // back-off poll in acceptLoop.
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
  // Asking the kernel for the bound address gives port() the real port even when the caller asked
  // for port 0.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return STATUS_UNKNOWN_ERROR;
  }
  server->port_ = portOf(bound);
  // The thread starts last because acceptLoop uses the fields set above without a lock. Every
  // earlier return leaves acceptThread_ unjoinable, which the destructor takes as nothing to stop.
  try {
    server->acceptThread_ = std::thread(&TcpServer::acceptLoop, server.get());
  } catch (const std::system_error&) {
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

// A single write(2), with no lock or allocation, is what lets a signal handler call this. It only
// asks for the stop: acceptLoop sees the event and does the work in finish.
void TcpServer::stop() {
  const uint64_t one = 1;
  while (::write(stopEvent_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Returns only after finish has joined the connection threads. The flag covers a finish that came
// before this call, when the notification is already gone.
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
    if (ready == 0) continue;
    // The stop event is looked at before the listener, so a pending connection is not accepted
    // once a stop was asked for.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) break;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    UniqueFd client(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                              SOCK_CLOEXEC | SOCK_NONBLOCK));
    // The listener is non-blocking, so a client that left between poll and accept4 gives an error
    // here instead of holding up the loop.
    if (!client.valid()) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: back off instead of spinning on the pending connection.
        pollfd stopped{stopEvent_.get(), POLLIN, 0};
        (void)::poll(&stopped, 1, 100);
      }
      continue;
    }
    const std::string address = shareKeyOf(peer);
    if (const char* why = startConnection(std::move(client), address)) {
      debugLine("tcp server on port %u closed a connection from %s at once: %s",
                static_cast<unsigned>(port_), address.c_str(), why);
    }
  }
  finish();
}

// Returns null on success, otherwise a string literal for the log. On refusal the stream is
// destroyed on return, which closes the socket.
const char* TcpServer::startConnection(UniqueFd client, const std::string& address) {
  const int one = 1;
  (void)::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(client));
  if (!stream) return "no descriptor or memory for its stream";
  std::lock_guard<std::mutex> lock(mutex_);
  // Past the bounds a connection is closed at once: slow joiners cost a bounded number of
  // threads, each for a bounded time, and one address cannot take every place from the others.
  if (joining_ >= ABINDER_HOST_MAX_PENDING_CONNECTIONS) {
    return "every place for a connection in its handshake is taken"
           " (ABINDER_HOST_MAX_PENDING_CONNECTIONS)";
  }
  const auto of = joiningOf_.find(address);
  if (of != joiningOf_.end() && of->second >= ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS) {
    return "its address holds its whole share of connections in their handshake"
           " (ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS)";
  }
  // What may throw comes first, so that a failure leaves every count as it was.
  std::list<Connection> added;
  // Pointers to std::map values survive other insertions, so this one stays good until the entry
  // is erased. A new address starts at 0, and that zero entry must go again if no thread starts.
  size_t* ofAddress = nullptr;
  try {
    added.emplace_back();
    added.back().address = address;
    ofAddress = &joiningOf_[address];
  } catch (const std::bad_alloc&) {
    return "no memory for it";
  }
  Connection& c = added.back();
  c.joining = stream.get();
  try {
    c.thread = std::thread(&TcpServer::serve, this, &c, std::move(stream));
  } catch (const std::system_error&) {
    if (*ofAddress == 0) joiningOf_.erase(address);
    return "no thread for it";
  }
  // The new thread may already be running, but serve needs mutex_ before it lowers these counts,
  // so it can't do so before they are raised.
  ++*ofAddress;
  ++joining_;
  // Splicing relinks the list node without copying or allocating, so the `&c` handed to the thread
  // stays valid and this step can't fail.
  connections_.splice(connections_.end(), added);
  return nullptr;
}

// Finished entries move to a local list under the lock and are joined outside it. `next` is taken
// first because splice carries `it` into the other list.
void TcpServer::reap() {
  std::list<Connection> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done.load(std::memory_order_acquire)) done.splice(done.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : done) c.thread.join();
}

// One deadline covers TLS, the join frame and, for a channel, the wait for its session's
// handshake, so a slow peer can't gain time by stretching each step.
void TcpServer::serve(Connection* connection, std::unique_ptr<TcpStream> stream) {
  const Deadline deadline = Deadline::after(std::chrono::milliseconds(kHandshakeTimeoutMs));
  // The peer is checked before any of its bytes is taken for a frame.
  const binder_status_t secured = secure(stream.get(), *config_, true, std::string(), deadline);
  bool joined = secured == STATUS_OK;
  // Closing with unread input could reset the connection and lose the TLS alert. Lingering drains
  // that input for at most 500 ms, or less if the handshake deadline comes sooner.
  if (secured == STATUS_PERMISSION_DENIED) {
    stream->lingerAfterRefusal(deadline.earlier(Deadline::after(std::chrono::milliseconds(500))));
  }
  FrameHeader header{};
  SessionToken token{};
  if (joined) {
    // Exactly the join: what follows belongs to the session's own reader.
    joined = stream->readExactly(&header, sizeof header, deadline) == IoResult::kOk &&
             checkHeader(header) == DecodeError::kNone && header.kind == kJoin &&
             (header.dataSize == 0 ||
              stream->readExactly(token.data(), token.size(), deadline) == IoResult::kOk);
  }
  {
    // Runs on failure too, to give back the place startConnection counted. `joining` is cleared
    // before the stream is moved or destroyed, so finish, under the same lock, never shuts down a
    // stream that is gone.
    std::lock_guard<std::mutex> lock(mutex_);
    --joining_;
    const auto of = joiningOf_.find(connection->address);
    if (--of->second == 0) joiningOf_.erase(of);
    connection->joining = nullptr;
    if (stopping_) joined = false;
  }
  if (joined) {
    if (header.flags == kJoinNewSession) {
      runSession(connection, std::move(stream));
    } else {
      join(std::move(stream), static_cast<JoinUse>(header.flags), token, deadline);
    }
  }
  // Must be the last use of `connection`: after it, reap may join this thread and destroy the
  // entry.
  connection->done.store(true, std::memory_order_release);
}

void TcpServer::runSession(Connection* connection, std::unique_ptr<TcpStream> stream) {
  SessionToken token;
  if (!randomToken(&token)) return;
  // Taken now because the stream is moved into the link below.
  std::string peer = peerKey(*stream);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired entries are dropped while counting, so they use up no room. With five entries, two
    // expired and one of the rest from this peer, the check sees 3 and 1.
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
      const FrameParts refusal(refusedHelloHeader(), nullptr, nullptr);
      // A fresh connection takes a hello at once; the deadline only bounds a stuck peer.
      (void)stream->write(refusal.iov, 3, nullptr, 0,
                          Deadline::after(std::chrono::milliseconds(100)));
      return;
    }
  }
  std::shared_ptr<Session> session =
      Session::create(std::make_unique<TcpLink>(std::move(stream), config_, token), root_);
  if (!session) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // The map holds the session weakly, so a token alone doesn't keep it alive.
      sessions_[token] = Entry{session, std::move(peer)};
    } catch (const std::bad_alloc&) {
      session->close("no memory for the session's token");
    }
    // finish sets stopping_ and closes recorded sessions under this same lock. Either it finds
    // this session here, or the check below sees the flag, so a stop can't miss it.
    connection->session = session;
    if (stopping_) session->close("the server stopped");
  }
  session->run(true);
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(token);
}

void TcpServer::join(std::unique_ptr<TcpStream> stream, JoinUse use, const SessionToken& token,
                     Deadline deadline) {
  // A strong reference taken under the lock keeps the session alive while waitHandshake runs
  // without it.
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(token);
    if (it != sessions_.end()) session = it->second.session.lock();
  }
  // Unknown or ended sessions are refused by closing; so is a peer other than the session's.
  if (!session || !session->waitHandshake(deadline)) return;
  // Both sides must have a certificate with the same fingerprint, or both must have none. The
  // first test also ensures `joiner` is not null when its fingerprint is read.
  const PeerCertificate* owner = session->peerCertificate();
  const PeerCertificate* joiner = stream->peerCertificate();
  if ((owner == nullptr) != (joiner == nullptr) ||
      (owner != nullptr && owner->fingerprint != joiner->fingerprint)) {
    return;
  }
  (void)session->adoptJoinedChannel(std::move(stream), use == kJoinServerCalls);
}

// Runs on the accept thread once its loop ends, so no connection can be added meanwhile. Shutting
// streams down and closing sessions wakes their threads. The joins happen outside mutex_, since
// those threads still need it to end, and swapping the list leaves their Connection pointers
// valid.
void TcpServer::finish() {
  std::list<Connection> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Connection& c : connections_) {
      if (c.joining != nullptr) c.joining->shutdown();
      if (c.session) c.session->close("the server stopped");
    }
    all.swap(connections_);
  }
  for (Connection& c : all) c.thread.join();
  // Released only after the joins, because runSession reads root_ without a lock.
  root_ = StrongBinder();
  std::lock_guard<std::mutex> lock(finishedMutex_);
  finished_ = true;
  finishedCv_.notify_all();
}

}  // namespace binder_host::transport
