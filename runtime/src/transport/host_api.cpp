// The host-only API of binder_host/transport.h: servers on socket paths, client connections and
// socket-pair sessions.
#include <binder_host/transport.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "binder_internal.h"
#include "transport/address.h"
#include "transport/failure_note.h"
#include "transport/network_config.h"
#include "transport/refusal.h"
#include "transport/refusal_log.h"
#include "transport/remote_binder.h"
#include "transport/session.h"
#include "transport/session_slots.h"
#include "transport/tcp_link.h"
#include "transport/tcp_server.h"
#include "transport/unix_link.h"

using binder_host::StrongBinder;
using binder_host::transport::clearFailureNote;
using binder_host::transport::Deadline;
using binder_host::transport::FrameHeader;
using binder_host::transport::noteFailure;
using binder_host::transport::noteRefusal;
using binder_host::transport::PeerCredentials;
using binder_host::transport::RemoteBinder;
using binder_host::transport::Session;
using binder_host::transport::UniqueFd;
using binder_host::transport::UnixLink;

namespace {

[[nodiscard]] bool makeAddress(const char* path, sockaddr_un* addr) {
  if (path == nullptr) return false;
  const size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path, length);
  return true;
}

binder_status_t statusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return STATUS_PERMISSION_DENIED;
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
      return STATUS_NAME_NOT_FOUND;
    case EADDRINUSE:
      return STATUS_ALREADY_EXISTS;
    case EAGAIN:
      return STATUS_WOULD_BLOCK;
    case ETIMEDOUT:
      return STATUS_TIMED_OUT;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
      return STATUS_NO_MEMORY;
    default:
      return STATUS_UNKNOWN_ERROR;
  }
}

// The handshake's deadline: the thread's call timeout, and never more than the transport's own.
Deadline handshakeDeadline(Deadline callDeadline) {
  return callDeadline.earlier(
      Deadline::after(std::chrono::milliseconds(binder_host::transport::kHandshakeTimeoutMs)));
}

// With a deadline, a server whose backlog is full (it is stopped, or swamped) is retried until
// the deadline instead of blocking in connect(2) for as long as it stays so.
int connectTo(const sockaddr_un& addr, int* error, Deadline deadline = Deadline::never()) {
  const int nonblocking = deadline.isNever() ? 0 : SOCK_NONBLOCK;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | nonblocking, 0));
  if (!fd.valid()) {
    *error = errno;
    return -1;
  }
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN || nonblocking == 0) {
      *error = errno;
      return -1;
    }
    if (deadline.passed()) {
      *error = ETIMEDOUT;
      return -1;
    }
    ::usleep(2000);
  }
  if (nonblocking != 0) {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      *error = errno;
      return -1;
    }
  }
  return fd.release();
}

// Why a client's handshake failed, when its peer said (a refused hello) or it tells otherwise.
binder_status_t handshakeFailed(binder_status_t status, const Session& session) {
  binder_host::transport::noteHandshakeFailure(status, session.refusal(), true, "the handshake");
  return status;
}

// A session runs on a thread of its own; when no thread can be made, it ends at once.
void startDetached(const std::shared_ptr<Session>& session) {
  try {
    std::thread([session] { session->run(false); }).detach();
  } catch (const std::system_error&) {
    session->close();
    session->run(false);
  }
}

std::string directoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// A name next to `path` that no other server uses: ours by process and count.
std::string temporaryNameFor(const char* path) {
  static std::atomic<uint32_t> counter{0};
  return directoryOf(path) + "/.binder-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".sock";
}

// Holds an exclusive flock(2) on a directory, which servers starting and stopping at paths in it
// take. It only needs read access, so anyone who may list the directory can hold it: the wait is
// bounded, and busy() says when it ran out. An unreadable directory goes unlocked.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid()) return;
    for (int waited = 0; ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0; waited += kStepMs) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kMaxWaitMs) {
        busy_ = errno == EWOULDBLOCK;
        fd_.reset();
        return;
      }
      ::poll(nullptr, 0, kStepMs);
    }
  }
  bool busy() const { return busy_; }

 private:
  static constexpr int kStepMs = 5;
  static constexpr int kMaxWaitMs = 2000;
  UniqueFd fd_;  // closing it releases the lock
  bool busy_ = false;
};

// Runs the handshake of a socket-pair session; gives the session, ready for run().
binder_status_t joinPair(int fd, AIBinder* root, std::shared_ptr<Session>* out) {
  UniqueFd owned(fd);
  if (fd < 0) return STATUS_BAD_VALUE;
  if (root != nullptr && root->isRemote()) return STATUS_INVALID_OPERATION;
  if (!binder_host::transport::isUnixStreamSocket(fd)) return STATUS_BAD_VALUE;
  std::shared_ptr<Session> session =
      Session::create(std::make_unique<UnixLink>(std::move(owned)), StrongBinder::retain(root));
  if (!session) return STATUS_NO_MEMORY;
  if (auto s = session->handshake(handshakeDeadline(Deadline::forCall())); s != STATUS_OK) {
    return s;
  }
  *out = std::move(session);
  return STATUS_OK;
}

}  // namespace

// Thread: the accept thread owns `sessions` and `pending`; `finished` is guarded by `mutex`; the
// rest is set before the accept thread starts and read-only afterwards.
struct ABinderHost_Server {
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::shared_ptr<Session> session;
    std::thread thread;
    uid_t uid;
  };
  // An accepted connection whose hello has not arrived yet: it costs a descriptor and no thread.
  struct Pending {
    UniqueFd fd;
    uid_t uid;
    pid_t pid;
    Clock::time_point since;
    bool partial = false;  // part of a hello is here: polled for hang-ups only, checked each wake
  };

  // A TCP server has only this; the rest belongs to Unix servers.
  std::unique_ptr<binder_host::transport::TcpServer> tcp;

  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  UniqueFd listener;
  UniqueFd stopEvent;
  StrongBinder root;
  uid_t ownUid = 0;
  std::thread acceptThread;
  std::vector<Entry> sessions;
  std::vector<Pending> pending;
  std::unique_ptr<binder_host::transport::RefusalLog> refusals;

  std::mutex mutex;
  std::condition_variable finishedCv;
  bool finished = false;

  void acceptLoop();
  void acceptPending(Clock::time_point now);
  [[nodiscard]] bool helloArrived(int fd) const;
  void admit(Pending connection);
  [[nodiscard]] ABinderHost_Refusal roomFor(uid_t uid) const;
  void evictPendingFor(uid_t uid);
  void reap();
  void refuse(Pending connection, ABinderHost_Refusal refusal);
  void finish();
};

namespace {

constexpr int kHelloTimeoutMs = ABINDER_HOST_HELLO_TIMEOUT_MS;
constexpr size_t kAcceptsPerWake = 16;
constexpr int kPartialHelloPollMs = 20;

}  // namespace

void ABinderHost_Server::acceptLoop() {
  std::vector<pollfd> fds;
  while (true) {
    fds.assign({{listener.get(), POLLIN, 0}, {stopEvent.get(), POLLIN, 0}});
    // Wakes now and then to let go of sessions that ended, even when nobody connects.
    int timeoutMs = 1000;
    const Clock::time_point now = Clock::now();
    for (const Pending& p : pending) {
      // Bytes that stay unread keep POLLIN up: a part of a hello is looked at every few ms instead.
      // POLLRDHUP: a peer that ends its writing before a whole hello will never send the rest.
      fds.push_back(
          {p.fd.get(), static_cast<short>(p.partial ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
      if (p.partial) timeoutMs = std::min(timeoutMs, kPartialHelloPollMs);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          p.since + std::chrono::milliseconds(kHelloTimeoutMs) - now);
      timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<int64_t>(0, left.count())));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) break;

    // Pending connections first: each has sent its hello, hung up, run out of time, or waits on.
    const Clock::time_point later = Clock::now();
    std::vector<Pending> waiting;
    for (size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      const short revents = fds[2 + i].revents;
      if (((revents & POLLIN) != 0 || p.partial) && helloArrived(p.fd.get())) {
        admit(std::move(p));
      } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // gone before its hello: nothing to answer
      } else if ((revents & POLLRDHUP) != 0 ||
                 later - p.since >= std::chrono::milliseconds(kHelloTimeoutMs)) {
        refuse(std::move(p), ABINDER_HOST_REFUSAL_TOO_SLOW);
      } else {
        p.partial = p.partial || (revents & POLLIN) != 0;
        waiting.push_back(std::move(p));
      }
    }
    pending.swap(waiting);

    if (ready == 0) reap();
    refusals->tick();
    if ((fds[0].revents & POLLIN) != 0) acceptPending(later);
  }
  finish();
}

void ABinderHost_Server::acceptPending(Clock::time_point now) {
  for (size_t i = 0; i < kAcceptsPerWake; ++i) {
    UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: back off instead of spinning on the pending connection.
        pollfd stop{stopEvent.get(), POLLIN, 0};
        (void)::poll(&stop, 1, 100);
      }
      return;
    }
    // The kernel's word on who connected: known before the peer says anything.
    const PeerCredentials peer = binder_host::transport::socketPeerCredentials(client.get());
    if (!peer.valid) continue;
    Pending connection{std::move(client), peer.uid, peer.pid, now};
    // A client sends its hello right after connecting: usually it is here already.
    if (helloArrived(connection.fd.get())) {
      admit(std::move(connection));
      continue;
    }
    evictPendingFor(connection.uid);
    try {
      pending.push_back(std::move(connection));
    } catch (const std::bad_alloc&) {
    }
  }
}

bool ABinderHost_Server::helloArrived(int fd) const {
  int queued = 0;
  return ::ioctl(fd, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= sizeof(FrameHeader);
}

// Makes room for one more pending connection of `uid`: the oldest of that user goes when the user
// has its share, else the oldest of all when every pending place is taken.
void ABinderHost_Server::evictPendingFor(uid_t uid) {
  // Hellos that arrived since the last wake are admitted first: under a flood of connections,
  // only those still silent may go.
  for (auto it = pending.begin(); it != pending.end();) {
    if (helloArrived(it->fd.get())) {
      admit(std::move(*it));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  size_t ofUid = 0;
  for (const Pending& p : pending) ofUid += p.uid == uid;
  auto oldest = pending.end();
  if (ofUid >= ABINDER_HOST_MAX_PENDING_HELLOS_PER_UID) {
    oldest = std::find_if(pending.begin(), pending.end(),
                          [uid](const Pending& p) { return p.uid == uid; });
  } else if (pending.size() >= ABINDER_HOST_MAX_PENDING_HELLOS) {
    oldest = pending.begin();
  }
  if (oldest == pending.end()) return;
  Pending refused = std::move(*oldest);
  pending.erase(oldest);
  refuse(std::move(refused), ABINDER_HOST_REFUSAL_BUSY);
}

ABinderHost_Refusal ABinderHost_Server::roomFor(uid_t uid) const {
  // The server's own user and root could stop the server anyway: only other users are held to a
  // share, so that no user can take every session from the others.
  const auto ofUid = std::count_if(sessions.begin(), sessions.end(),
                                   [uid](const Entry& e) { return e.uid == uid; });
  if (binder_host::transport::hasSessionRoom(sessions.size(), static_cast<size_t>(ofUid),
                                             uid == ownUid || uid == 0)) {
    return ABINDER_HOST_REFUSAL_NONE;
  }
  return sessions.size() >= ABINDER_HOST_MAX_SESSIONS_PER_SERVER
             ? ABINDER_HOST_REFUSAL_SESSIONS_FULL
             : ABINDER_HOST_REFUSAL_PEER_SHARE;
}

void ABinderHost_Server::admit(Pending connection) {
  reap();
  if (const ABinderHost_Refusal refusal = roomFor(connection.uid);
      refusal != ABINDER_HOST_REFUSAL_NONE) {
    refuse(std::move(connection), refusal);
    return;
  }
  std::shared_ptr<Session> session =
      Session::create(std::make_unique<UnixLink>(std::move(connection.fd)), root);
  if (!session) return;
  try {
    sessions.push_back({session, std::thread(), connection.uid});
    // The rest of the handshake runs on the session's thread, within the hello's time.
    sessions.back().thread = std::thread([session] {
      const Deadline hello = Deadline::after(std::chrono::milliseconds(kHelloTimeoutMs));
      if (session->handshake(hello) == STATUS_OK) session->run(false);
    });
  } catch (const std::exception&) {
    sessions.pop_back();
  }
}

void ABinderHost_Server::reap() {
  for (size_t i = 0; i < sessions.size();) {
    if (sessions[i].session->hasEnded()) {
      sessions[i].thread.join();
      sessions[i] = std::move(sessions.back());
      sessions.pop_back();
    } else {
      ++i;
    }
  }
}

void ABinderHost_Server::refuse(Pending connection, ABinderHost_Refusal refusal) {
  try {
    refusals->record(refusal, "uid " + std::to_string(connection.uid) + " pid " +
                                  std::to_string(connection.pid));
    const std::vector<uint8_t> hello = binder_host::transport::encodeRefusedHello(refusal);
    UnixLink link(std::move(connection.fd));
    const iovec iov{const_cast<uint8_t*>(hello.data()), hello.size()};
    // A fresh socket takes a hello at once; the deadline only keeps this thread from a stuck
    // peer.
    (void)link.sendHello(&iov, 1, Deadline::after(std::chrono::milliseconds(100)));
  } catch (const std::bad_alloc&) {
  }
}

void ABinderHost_Server::finish() {
  {
    // Under the lock, so that a server starting meanwhile cannot lose its new socket to us.
    DirectoryLock lock(directoryOf(path.c_str()));
    listener.reset();
    // Remove the socket only if it is still ours: someone may have replaced it since.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device &&
        st.st_ino == inode) {
      ::unlink(path.c_str());
    }
  }
  pending.clear();
  for (Entry& e : sessions) e.session->close();
  for (Entry& e : sessions) e.thread.join();
  sessions.clear();
  refusals->flush();
  root = StrongBinder();
  std::lock_guard<std::mutex> lock(mutex);
  finished = true;
  finishedCv.notify_all();
}

extern "C" {

binder_status_t ABinderHost_serve(const char* path, AIBinder* root, uint32_t mode,
                                  ABinderHost_Server** outServer) {
  clearFailureNote();
  sockaddr_un addr;
  if (outServer == nullptr) return STATUS_BAD_VALUE;
  *outServer = nullptr;
  if (root == nullptr || !makeAddress(path, &addr) || (mode & ~0777u) != 0) {
    return STATUS_BAD_VALUE;
  }
  if (root->isRemote()) return STATUS_INVALID_OPERATION;
  if (mode == 0) mode = 0600;

  // From the check for a live server to the new socket in place, as one step among starters.
  DirectoryLock lock(directoryOf(path));
  if (lock.busy()) return STATUS_WOULD_BLOCK;
  bool stale = false;
  struct stat st;
  if (::lstat(path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return STATUS_BAD_VALUE;
    int error = 0;
    const int probe = connectTo(addr, &error);
    if (probe >= 0) {
      ::close(probe);
      return STATUS_ALREADY_EXISTS;
    }
    if (error != ECONNREFUSED) return statusFromErrno(error);
    stale = true;  // nobody listens: the socket of a server that is gone
  } else if (errno != ENOENT) {
    return statusFromErrno(errno);
  }

  auto server = std::make_unique<ABinderHost_Server>();
  server->path = path;
  server->refusals = std::make_unique<binder_host::transport::RefusalLog>(path);
  server->root = StrongBinder::retain(root);
  server->ownUid = ::geteuid();
  // Non-blocking, so that the accept thread takes every waiting connection, then polls again.
  server->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  server->stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!server->listener.valid() || !server->stopEvent.valid()) return statusFromErrno(errno);
  const int fd = server->listener.get();
  // The socket listens under a name of its own before it takes the path, so that nobody ever
  // finds the path bound but not listening (and takes it for a stale one). Where that name does
  // not fit, it binds the path itself: the lock still keeps other starters out meanwhile.
  sockaddr_un bound = addr;
  const std::string temporary = temporaryNameFor(path);
  const bool moveIntoPlace = makeAddress(temporary.c_str(), &bound);
  if (!moveIntoPlace) {
    bound = addr;
    if (stale && ::unlink(path) != 0 && errno != ENOENT) return statusFromErrno(errno);
  }
  const char* boundPath = bound.sun_path;
  // The file is created with the socket's mode (less the umask): never wider than asked.
  if (::fchmod(fd, 0600) != 0) return statusFromErrno(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    return statusFromErrno(errno);
  }
  auto undo = [boundPath](int error) {
    ::unlink(boundPath);
    return statusFromErrno(error);
  };
  // Accepted sockets inherit it, so a hello's credentials are never missed.
  (void)binder_host::transport::setPassCredentials(fd, true);
  if (::chmod(boundPath, mode) != 0 || ::listen(fd, 128) != 0 || ::lstat(boundPath, &st) != 0) {
    return undo(errno);
  }
  server->device = st.st_dev;
  server->inode = st.st_ino;
  if (moveIntoPlace) {
    // A stale socket is replaced in one step; anything that appeared meanwhile is left alone.
    const int moved = stale ? ::rename(boundPath, path)
                            : ::renameat2(AT_FDCWD, boundPath, AT_FDCWD, path, RENAME_NOREPLACE);
    if (moved != 0) return undo(errno == EEXIST ? EADDRINUSE : errno);
  }
  try {
    server->acceptThread = std::thread(&ABinderHost_Server::acceptLoop, server.get());
  } catch (const std::system_error&) {
    ::unlink(path);
    return STATUS_NO_MEMORY;
  }
  *outServer = server.release();
  return STATUS_OK;
}

void ABinderHost_Server_stop(ABinderHost_Server* server) {
  if (server == nullptr) return;
  if (server->tcp) {
    server->tcp->stop();
    return;
  }
  const uint64_t one = 1;
  while (::write(server->stopEvent.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void ABinderHost_Server_wait(ABinderHost_Server* server) {
  if (server == nullptr) return;
  if (server->tcp) {
    server->tcp->wait();
    return;
  }
  std::unique_lock<std::mutex> lock(server->mutex);
  server->finishedCv.wait(lock, [server] { return server->finished; });
}

void ABinderHost_Server_delete(ABinderHost_Server* server) {
  if (server == nullptr) return;
  ABinderHost_Server_stop(server);
  ABinderHost_Server_wait(server);
  if (server->acceptThread.joinable()) server->acceptThread.join();
  delete server;
}

binder_status_t ABinderHost_connect(const char* path, AIBinder** outRoot) {
  return ABinderHost_connectToUser(path, ::geteuid(), outRoot, nullptr);
}

binder_status_t ABinderHost_connectToUser(const char* path, uid_t serverUid, AIBinder** outRoot,
                                          uid_t* outServerUid) {
  clearFailureNote();
  sockaddr_un addr;
  if (outServerUid != nullptr) *outServerUid = static_cast<uid_t>(-1);
  if (outRoot == nullptr) return STATUS_BAD_VALUE;
  *outRoot = nullptr;
  if (!makeAddress(path, &addr)) return STATUS_BAD_VALUE;
  const Deadline deadline = Deadline::forCall();
  int error = 0;
  UniqueFd fd(connectTo(addr, &error, deadline));
  if (!fd.valid()) return statusFromErrno(error);
  // The kernel's record of who listens there, before a byte goes to it: whoever bound the path
  // is not necessarily the service this client means to trust.
  const PeerCredentials server = binder_host::transport::socketPeerCredentials(fd.get());
  if (!server.valid) return STATUS_PERMISSION_DENIED;
  if (server.uid != serverUid && server.uid != 0) {
    if (outServerUid != nullptr) *outServerUid = server.uid;
    return STATUS_PERMISSION_DENIED;
  }
  std::shared_ptr<Session> session =
      Session::create(std::make_unique<UnixLink>(std::move(fd)), StrongBinder());
  if (!session) return STATUS_NO_MEMORY;
  if (auto s = session->handshake(handshakeDeadline(deadline)); s != STATUS_OK) {
    return handshakeFailed(s, *session);
  }
  StrongBinder root = session->takePeerRoot();
  startDetached(session);
  if (!root) {
    session->close();
    return STATUS_NAME_NOT_FOUND;
  }
  *outRoot = root.release();
  return STATUS_OK;
}

binder_status_t ABinderHost_joinSocketPair(int fd, AIBinder* root, AIBinder** outPeerRoot) {
  if (outPeerRoot == nullptr) {
    if (fd >= 0) ::close(fd);
    return STATUS_BAD_VALUE;
  }
  *outPeerRoot = nullptr;
  std::shared_ptr<Session> session;
  if (auto s = joinPair(fd, root, &session); s != STATUS_OK) return s;
  StrongBinder peerRoot = session->takePeerRoot();
  startDetached(session);
  *outPeerRoot = peerRoot.release();
  return STATUS_OK;
}

binder_status_t ABinderHost_serveSocketPair(int fd, AIBinder* root) {
  std::shared_ptr<Session> session;
  if (auto s = joinPair(fd, root, &session); s != STATUS_OK) return s;
  session->takePeerRoot();  // not wanted: released, so the peer may let it go
  session->run(false);
  return STATUS_OK;
}

binder_status_t ABinderHost_disconnect(AIBinder* remote) {
  if (remote == nullptr) return STATUS_BAD_VALUE;
  if (!remote->isRemote()) return STATUS_INVALID_OPERATION;
  std::shared_ptr<Session> session = static_cast<RemoteBinder*>(remote)->session();
  session->close();
  if (!session->onSessionThread()) session->waitEnded();
  return STATUS_OK;
}

uint32_t ABinderHost_setThreadCallTimeout(uint32_t timeoutMs) {
  return binder_host::transport::setThreadCallTimeoutMs(timeoutMs);
}

const char* ABinderHost_sessionEndReason(AIBinder* remote) {
  if (remote == nullptr || !remote->isRemote()) return nullptr;
  return static_cast<RemoteBinder*>(remote)->session()->endReason();
}

binder_status_t ABinderHost_serveAddress(const char* address, AIBinder* root,
                                         const ABinderHost_NetworkOptions* options,
                                         ABinderHost_Server** outServer) {
  using namespace binder_host::transport;
  clearFailureNote();
  if (outServer == nullptr) return STATUS_BAD_VALUE;
  *outServer = nullptr;
  Address parsed;
  const char* why = nullptr;
  if (!parseAddress(address, &parsed, &why)) {
    noteFailure(why);
    return STATUS_BAD_VALUE;
  }
  if (parsed.kind == Address::Kind::kUnix) {
    return ABinderHost_serve(parsed.path.c_str(), root, 0, outServer);
  }
  if (root == nullptr || options == nullptr) return STATUS_BAD_VALUE;
  if (root->isRemote()) return STATUS_INVALID_OPERATION;
  std::shared_ptr<const NetworkConfig> config;
  std::string problem;
  if (auto s = NetworkConfig::create(*options, true, &config, &problem); s != STATUS_OK) {
    noteFailure(std::move(problem));
    return s;
  }
  // Plain TCP lets in anyone who reaches the port: only from this machine, unless asked.
  if (!config->tls() && !parsed.isLoopback() && !config->plaintextBeyondLoopback()) {
    noteFailure("plain TCP listens on a loopback address only, unless asked to listen beyond it");
    return STATUS_BAD_VALUE;
  }
  auto server = std::make_unique<ABinderHost_Server>();
  if (auto s =
          TcpServer::start(parsed, StrongBinder::retain(root), std::move(config), &server->tcp);
      s != STATUS_OK) {
    if (s == STATUS_ALREADY_EXISTS) noteFailure("another socket is bound to that port");
    if (s == STATUS_PERMISSION_DENIED) noteFailure("this process may not listen on that port");
    if (s == STATUS_BAD_VALUE) noteFailure("that address is none of this machine's");
    return s;
  }
  {
    // A TCP server has no accept thread of the Unix kind; it is finished when its own is.
    std::lock_guard<std::mutex> lock(server->mutex);
    server->finished = true;
  }
  *outServer = server.release();
  return STATUS_OK;
}

uint16_t ABinderHost_Server_port(const ABinderHost_Server* server) {
  return server != nullptr && server->tcp ? server->tcp->port() : 0;
}

binder_status_t ABinderHost_connectAddress(const char* address,
                                           const ABinderHost_NetworkOptions* options,
                                           AIBinder** outRoot) {
  using namespace binder_host::transport;
  clearFailureNote();
  if (outRoot == nullptr) return STATUS_BAD_VALUE;
  *outRoot = nullptr;
  Address parsed;
  const char* why = nullptr;
  if (!parseAddress(address, &parsed, &why)) {
    noteFailure(why);
    return STATUS_BAD_VALUE;
  }
  if (parsed.kind == Address::Kind::kUnix) return ABinderHost_connect(parsed.path.c_str(), outRoot);
  if (options == nullptr) return STATUS_BAD_VALUE;
  std::shared_ptr<const NetworkConfig> config;
  std::string problem;
  if (auto s = NetworkConfig::create(*options, false, &config, &problem); s != STATUS_OK) {
    noteFailure(std::move(problem));
    return s;
  }
  const Deadline deadline = handshakeDeadline(Deadline::forCall());
  std::unique_ptr<TcpLink> link;
  if (auto s = TcpLink::connect(parsed, std::move(config), deadline, &link); s != STATUS_OK) {
    return s;
  }
  const TcpLink* tcp = link.get();
  std::shared_ptr<Session> session = Session::create(std::move(link), StrongBinder());
  if (!session) return STATUS_NO_MEMORY;
  if (auto s = session->handshake(deadline); s != STATUS_OK) {
    // A TLS server that is not of this transport answers a plain join in TLS.
    if (session->refusal() == ABINDER_HOST_REFUSAL_NONE && tcp->peerSpokeTls()) {
      noteRefusal(ABINDER_HOST_REFUSAL_SPEAKS_TLS, true, "client", "server");
      return STATUS_PERMISSION_DENIED;
    }
    return handshakeFailed(s, *session);
  }
  StrongBinder root = session->takePeerRoot();
  startDetached(session);
  if (!root) {
    session->close();
    return STATUS_NAME_NOT_FOUND;
  }
  *outRoot = root.release();
  return STATUS_OK;
}

const char* ABinderHost_getCallingPeerFingerprint(void) {
  const auto* certificate = binder_host::transport::callingPeerCertificate();
  return certificate != nullptr ? certificate->fingerprint.c_str() : nullptr;
}

const char* ABinderHost_getCallingPeerName(void) {
  const auto* certificate = binder_host::transport::callingPeerCertificate();
  return certificate != nullptr ? certificate->name.c_str() : nullptr;
}

const char* ABinderHost_getCallingPeerSubject(void) {
  const auto* certificate = binder_host::transport::callingPeerCertificate();
  return certificate != nullptr ? certificate->subject.c_str() : nullptr;
}

const char* ABinderHost_getCallingPeerAddress(void) {
  const std::string* address = binder_host::transport::callingPeerAddress();
  return address != nullptr ? address->c_str() : nullptr;
}

const char* ABinderHost_refusalName(int32_t refusal) {
  return binder_host::transport::refusalName(static_cast<ABinderHost_Refusal>(refusal));
}

const char* ABinderHost_lastFailureReason(int32_t* refusal, int* byPeer) {
  const binder_host::transport::FailureNote& note = binder_host::transport::failureNote();
  if (refusal != nullptr) *refusal = note.refusal;
  if (byPeer != nullptr) *byPeer = note.byPeer ? 1 : 0;
  return note.reason.c_str();
}

uint64_t ABinderHost_Server_refusals(const ABinderHost_Server* server, int32_t refusal) {
  if (server == nullptr) return 0;
  const auto kind = static_cast<ABinderHost_Refusal>(refusal);
  return server->tcp ? server->tcp->refusals().count(kind) : server->refusals->count(kind);
}

int32_t ABinderHost_Server_lastRefusal(const ABinderHost_Server* server, char* peer, size_t size) {
  if (peer != nullptr && size != 0) peer[0] = '\0';
  if (server == nullptr) return ABINDER_HOST_REFUSAL_NONE;
  std::string who;
  ABinderHost_Refusal last = ABINDER_HOST_REFUSAL_NONE;
  try {
    last = server->tcp ? server->tcp->refusals().last(&who) : server->refusals->last(&who);
  } catch (const std::bad_alloc&) {
  }
  if (peer != nullptr && size != 0) {
    const size_t n = std::min(who.size(), size - 1);
    std::memcpy(peer, who.data(), n);
    peer[n] = '\0';
  }
  return last;
}

}  // extern "C"
