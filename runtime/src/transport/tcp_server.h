// A server on a TCP address: accepts connections, and gives each a thread of its own for its TLS
// handshake and join (bounded in time, in number, and in number for one address), so that no
// connection holds up another and no address takes every place.
// A new session's primary then runs the session on that thread; a channel joins the session
// whose token it names.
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
#include "transport/network_config.h"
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

 private:
  // Thread: `joining` and `session` are guarded by mutex_; the thread owns its stream.
  struct Connection {
    std::thread thread;
    std::string address;               // what it counts against while joining (shareKeyOf)
    TcpStream* joining = nullptr;      // while in its handshake and join, to shut down at stop
    std::shared_ptr<Session> session;  // once it runs one
    std::atomic<bool> done{false};
  };

  TcpServer() = default;
  void acceptLoop();
  // Gives a new connection from `address` its thread, or says why it is closed at once instead.
  const char* startConnection(UniqueFd client, const std::string& address);
  void reap();
  void serve(Connection* connection, std::unique_ptr<TcpStream> stream);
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
  std::thread acceptThread_;

  std::mutex mutex_;
  std::list<Connection> connections_;  // the accept thread adds and reaps; threads run theirs
  // Each session by its token, with the peer it counts against (see session_slots.h).
  struct Entry {
    std::weak_ptr<Session> session;
    std::string peer;
  };
  std::map<SessionToken, Entry> sessions_;
  size_t joining_ = 0;                       // connections in their handshake and join
  std::map<std::string, size_t> joiningOf_;  // the same by address; no zero entries
  bool stopping_ = false;

  std::mutex finishedMutex_;
  std::condition_variable finishedCv_;
  bool finished_ = false;
};

}  // namespace binder_host::transport
