// A session: the connection between this process and one peer process, and the remote binders
// that stand for the peer's objects here.
//
// Sockets. The primary socket carries the handshake, release counts, channel offers and every
// one-way transaction (both ways). Its reader thread runs incoming one-way transactions itself,
// in arrival order, so one-way calls to a binder run one at a time in sending order. Two-way calls
// go over channels: socket pairs whose far end was handed to the peer over the primary socket;
// the peer serves each with a thread of its own blocked in read. A calling thread takes an idle
// channel of its side's pool, writes the request and reads the reply on it: one wake-up per side.
// A handler that calls back the peer that is calling it reuses the channel it is serving, and the
// peer's waiting thread serves that nested request, so nesting never needs a free thread.
//
// Objects. A local binder sent to the peer is exported under a per-session id; the session holds
// one strong reference to it and counts the sends. The peer keeps one RemoteBinder per id (so the
// same object gives the same handle) and, when its last reference goes, reports how many sends it
// received; the owner subtracts and drops its reference at zero, so a release crossing a new send
// loses nothing. A handle that travels back to its owner arrives as the original local binder.
//
// Lifetime. Sessions are shared: the reader thread, the serving threads and every RemoteBinder
// hold one. close() only wakes everything (shutdown of every socket); the reader thread then
// joins the serving threads, drops the exported objects and notifies death recipients, none of it
// under a lock, and marks the session ended.
//
// TODO(robustness): while a one-way handler waits in a two-way call, its session reads nothing
// else from the primary socket. If both peers' readers do so at the moment one of them needs a
// new channel (whose offer the other must read), or both flood each other with one-way calls from
// one-way handlers until the socket buffers fill, the two wait on each other. Running one-way
// work on a second thread would remove this at the price of a wake-up per batch.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "binder_internal.h"
#include "parcel_internal.h"
#include "transport/frame.h"
#include "transport/socket_io.h"

namespace binder_host::transport {

class Session;

// Asks the owner of a remote object for its class descriptor (for associateClass).
constexpr transaction_code_t kDescriptorTransaction = packChars('_', 'D', 'S', 'C');

constexpr int kHandshakeTimeoutMs = 10000;

// One socket for two-way calls. Used by one thread at a time: the caller that took it from the
// pool, or the thread serving it.
struct Channel {
  explicit Channel(UniqueFd socket) : fd(std::move(socket)) {}
  UniqueFd fd;
  FrameReader reader{4096};
  Frame frame;
};

// Called once per link when the binder's session ends; see session.cpp.
struct DeathLink;

class RemoteBinder final : public AIBinder {
 public:
  RemoteBinder(std::shared_ptr<Session> session, uint64_t id);

  bool isRemote() const override { return true; }
  bool isAlive() const override;
  binder_status_t ping() override;
  binder_status_t transact(transaction_code_t code, const AParcel& in, AParcel& out,
                           binder_flags_t flags) override;
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;
  bool associateClass(const AIBinder_Class* clazz) override;
  binder_status_t linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  binder_status_t unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  void* getUserData() const override { return nullptr; }

  Session& session() const { return *session_; }
  const std::shared_ptr<Session>& sharedSession() const { return session_; }
  uint64_t id() const { return id_; }

 protected:
  void onLastStrongRef() override;

 private:
  friend class Session;
  void notifyDeath();

  const std::shared_ptr<Session> session_;
  const uint64_t id_;
  uint32_t received_ = 1;  // guarded by the session's objects mutex
  uint32_t returned_ = 0;  // likewise: sends of this handle back to its owner

  std::mutex linksMutex_;
  bool dead_ = false;
  std::vector<std::shared_ptr<DeathLink>> links_;

  std::mutex descriptorMutex_;  // held across the one query, so concurrent askers wait for it
  bool haveDescriptor_ = false;
  std::string descriptor_;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // A session over a connected Unix stream socket. `root` (may be null) is offered to the peer.
  static std::shared_ptr<Session> create(UniqueFd socket, StrongBinder root);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the hello and reads the peer's. STATUS_OK, STATUS_WOULD_BLOCK (the peer refused us),
  // STATUS_DEAD_OBJECT, STATUS_TIMED_OUT or STATUS_BAD_VALUE (a broken peer).
  [[nodiscard]] binder_status_t handshake(int timeoutMs);
  // The peer's root from the handshake (once).
  StrongBinder takePeerRoot();

  // Reads the primary socket until the session ends, then tears it down. When `handshakeFirst`,
  // the handshake runs here first. Runs on the session's reader thread.
  void run(bool handshakeFirst);
  // Wakes every thread of the session and fails every waiting call; returns at once.
  void close();
  bool isDead() const { return dead_.load(std::memory_order_acquire); }
  bool hasEnded() const;
  void waitEnded();
  // Whether the calling thread is one of this session's (its reader or a serving thread).
  bool onSessionThread() const;

  binder_status_t call(uint64_t target, transaction_code_t code, const AParcel& in, AParcel* out,
                       binder_flags_t flags, int fdToSend = -1);
  binder_status_t sendOneway(uint64_t target, transaction_code_t code, const AParcel& in,
                             binder_flags_t flags);

  CallingIdentity peerIdentity() const { return peerIdentity_; }

 private:
  struct Export {
    uint64_t id;
    uint64_t sent = 0;              // sends not yet matched by a release
    uint64_t returnsAnnounced = 0;  // returns the peer's releases reported
    uint64_t returnsSeen = 0;       // returns that arrived here
    StrongBinder binder;
  };

  explicit Session(UniqueFd socket, StrongBinder root);

  // Turns the parcel's binders into wire objects, exporting local ones.
  [[nodiscard]] binder_status_t exportObjects(const AParcel& parcel,
                                              std::vector<WireObject>* objects);
  // Rebuilds a parcel from a frame. False when the frame names objects it must not.
  [[nodiscard]] bool importParcel(const Frame& frame, AParcel* parcel);
  StrongBinder importHandle(uint64_t id);
  // `returned`: the peer sends the object back (counted against its releases).
  StrongBinder findExport(uint64_t id, bool returned);
  void releaseHandle(RemoteBinder* handle);
  [[nodiscard]] bool applyReleases(const std::vector<WireRelease>& releases);

  [[nodiscard]] binder_status_t writePrimary(const FrameHeader& header, const void* data,
                                             const std::vector<WireObject>* objects, UniqueFd fd);
  [[nodiscard]] bool writeFrame(int fd, const FrameHeader& header, const void* data,
                                const std::vector<WireObject>* objects, int fdToSend);

  [[nodiscard]] binder_status_t acquireChannel(std::shared_ptr<Channel>* out);
  void releaseChannel(std::shared_ptr<Channel> channel);
  // Serves one incoming transaction read on `channel` (null: a one-way from the primary).
  // False when the frame breaks the protocol.
  [[nodiscard]] bool serveTransaction(const Frame& frame, Channel* channel);
  void serveChannel(std::shared_ptr<Channel> channel);
  [[nodiscard]] bool acceptChannel(UniqueFd fd);
  [[nodiscard]] bool handleHello(const Frame& frame, const PeerCredentials& credentials);
  void teardown();

  friend class RemoteBinder;

  UniqueFd primary_;
  StrongBinder root_;
  std::atomic<bool> dead_{false};
  CallingIdentity peerIdentity_{0, 0};
  StrongBinder peerRoot_;
  FrameReader primaryReader_{64 << 10};

  // Objects: exports by binder and by id, imports by id (raw: a RemoteBinder removes itself).
  std::mutex objectsMutex_;
  uint64_t nextExportId_ = 1;
  std::unordered_map<AIBinder*, Export> exports_;
  std::unordered_map<uint64_t, AIBinder*> exportIds_;
  std::unordered_map<uint64_t, RemoteBinder*> imports_;

  // Outgoing bytes of the primary socket: the first sender in writes all that is queued.
  std::mutex writeMutex_;
  std::condition_variable writeSpace_;
  bool writing_ = false;
  std::vector<uint8_t> outQueue_;
  std::vector<UniqueFd> outFds_;
  std::vector<uint8_t> outFlushing_;

  // Channels: the pool of ours, and every channel (for shutdown at close).
  std::mutex channelsMutex_;
  std::condition_variable channelFree_;
  std::vector<std::shared_ptr<Channel>> idleChannels_;
  size_t ownChannels_ = 0;
  size_t servedChannels_ = 0;
  std::vector<std::shared_ptr<Channel>> allChannels_;
  std::vector<std::thread> servingThreads_;

  mutable std::mutex endedMutex_;
  std::condition_variable endedCv_;
  bool ended_ = false;
};

}  // namespace binder_host::transport
