// A server on a TCP address: accepts connections, and gives each a thread of its own for its TLS
// handshake and join, bounded in time and in number, with places shared between addresses as
// handshake_places.h says, so that no connection holds up another and strangers cannot keep
// others out. A new session's primary then runs the session on that thread; a channel joins the
// session whose token it names. Every refusal tells the client why and is counted and logged
// (refusal_log.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "binder_internal.h"
#include "transport/address.h"
#include "transport/handshake_places.h"
#include "transport/network_config.h"
#include "transport/refusal_log.h"
#include "transport/tcp_link.h"

namespace binder_host::transport {

class Session;

class TcpServer {
 public:
  static binder_status_t start(const Address& address, StrongBinder root,
                               std::shared_ptr<const NetworkConfig> config,
                               std::unique_ptr<TcpServer>* out);
  ~TcpServer();  // stops, and waits for every thread
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Safe from a signal handler.
  void stop();
  void wait();
  uint16_t port() const { return port_; }
  const RefusalLog& refusals() const { return *refusals_; }

 private:
  // Thread: `joining` and `displaced` are guarded by mutex_, and `session` is set under it; the
  // thread owns its stream.
  struct Connection {
    uint64_t id = 0;
    std::thread thread;
    std::string peer;                  // its address and port, for the log
    TcpStream* joining = nullptr;      // while in its handshake and join, to wake at stop
    bool displaced = false;            // a newcomer took its place (HandshakePlaces)
    std::shared_ptr<Session> session;  // once it runs one
    std::atomic<bool> done{false};
  };

  TcpServer() = default;
  void acceptLoop();
  void startConnection(UniqueFd client, const sockaddr_storage& peer);
  void reap();
  void serve(Connection* connection, std::unique_ptr<TcpStream> stream);
  // Why a connection's handshake or join failed, if it is worth a refusal.
  ABinderHost_Refusal refusalOf(binder_status_t secured, const TlsOutcome& outcome,
                                IoResult joinRead, const FrameHeader& join) const;
  void runSession(Connection* connection, std::unique_ptr<TcpStream> stream);
  // A joined channel: to the session of `token`, if it lives and the peer is the same.
  void join(std::unique_ptr<TcpStream> stream, JoinUse use, const SessionToken& token,
            Deadline deadline);
  void finish();

  std::shared_ptr<const NetworkConfig> config_;
  StrongBinder root_;
  UniqueFd listener_;
  UniqueFd stopEvent_;
  uint16_t port_ = 0;
  std::unique_ptr<RefusalLog> refusals_;
  std::thread acceptThread_;

  std::mutex mutex_;
  std::list<Connection> connections_;  // the accept thread adds and reaps; threads run theirs
  // Each session by its token, with the peer it counts against (see session_slots.h).
  struct Entry {
    std::weak_ptr<Session> session;
    std::string peer;
  };
  std::map<SessionToken, Entry> sessions_;
  HandshakePlaces places_{ABINDER_HOST_MAX_PENDING_CONNECTIONS,
                          ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS};
  uint64_t nextId_ = 1;
  bool stopping_ = false;

  std::mutex finishedMutex_;
  std::condition_variable finishedCv_;
  bool finished_ = false;
};

}  // namespace binder_host::transport
