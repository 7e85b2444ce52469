// A session: the binder protocol between this process and one peer process, over a link.
//
// Streams. The link's primary stream carries the handshake, one-way transactions (both ways) and
// the control frames: releases, channel offers and one-way progress. Its reader thread only
// reads: control frames take effect at once, one-way transactions queue for the session's
// one-way thread, which runs them one at a time in arrival order (see oneway_flow.h). So the
// reading of a session never waits on a handler, and two peers cannot wait on each other through
// it. Two-way calls go over channels, streams the link opens for one side's calls, each served by
// a thread of the peer's blocked in read: a calling thread takes an idle channel of its side's
// pool (channel_pool.h), writes the request and reads the reply on it, one wake-up per side; the
// peer's channels are served by threads of their own (served_channels.h). A handler that calls
// back the peer that is calling it reuses the channel it is serving, and the peer's waiting thread
// serves that nested request, so nesting never needs a free thread.
//
// Deadlines. A call made with a deadline (Deadline::forCall) that passes returns STATUS_TIMED_OUT
// and drops its channel, so that a late reply is never read as another call's; the peer's serving
// thread then finds its channel closed, and the session goes on.
//
// Lifetime. Sessions are shared: the reader thread, the one-way thread, the serving threads and
// every RemoteBinder hold one. close() only wakes everything (every stream shut down); the reader
// thread then joins the session's threads, notifies death recipients and drops the exported
// objects, none of it under a lock, and marks the session ended.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binder_internal.h"
#include "parcel_internal.h"
#include "transport/channel.h"
#include "transport/channel_pool.h"
#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/link.h"
#include "transport/object_table.h"
#include "transport/oneway_flow.h"
#include "transport/served_channels.h"
#include "transport/write_queue.h"

namespace binder_host::transport {

class RemoteBinder;

constexpr int kHandshakeTimeoutMs = 10000;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // A session over `link`. `root` (may be null) is offered to the peer.
  static std::shared_ptr<Session> create(std::unique_ptr<Link> link, StrongBinder root);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the hello and reads the peer's. STATUS_OK, STATUS_WOULD_BLOCK (the peer refused us),
  // STATUS_DEAD_OBJECT, STATUS_TIMED_OUT or STATUS_BAD_VALUE (a broken peer).
  [[nodiscard]] binder_status_t handshake(Deadline deadline);
  // The peer's root from the handshake (once).
  StrongBinder takePeerRoot();

  // Reads the primary stream until the session ends, then tears it down. When `handshakeFirst`,
  // the handshake runs here first. Runs on the session's reader thread.
  void run(bool handshakeFirst);
  // Wakes every thread of the session and fails every waiting call; returns at once. `reason`
  // (a static string) says why, for someone debugging; the first reason given is kept.
  void close(const char* reason = "closed by this process");
  bool isDead() const { return dead_.load(std::memory_order_acquire); }
  bool hasEnded() const;
  void waitEnded();
  // Whether the calling thread is one of this session's.
  bool onSessionThread() const;
  // Why the session ended; null while it lives.
  const char* endReason() const { return isDead() ? endReason_.load() : nullptr; }

  [[nodiscard]] binder_status_t call(uint64_t target, transaction_code_t code, const AParcel& in,
                                     AParcel* out, binder_flags_t flags, int fdToSend = -1);
  [[nodiscard]] binder_status_t sendOneway(uint64_t target, transaction_code_t code,
                                           const AParcel& in, binder_flags_t flags);
  bool passesDescriptors() const { return link_->passesDescriptors(); }

  // Links whose channels arrive as connections of their own (TCP): a joined connection of this
  // session, for the peer's calls (served here) or for ours (one that kChannelRequest asked for).
  // False, and the stream is dropped, when the session takes no more (the session is closed
  // when the peer broke a limit).
  [[nodiscard]] bool adoptJoinedChannel(std::unique_ptr<Stream> stream, bool forOurCalls);
  // Waits until the handshake is over: true when it succeeded.
  [[nodiscard]] bool waitHandshake(Deadline deadline);

  CallingIdentity peerIdentity() const { return peerIdentity_; }
  // Why the peer refused the session in its hello (ABINDER_HOST_REFUSAL_NONE when it did not, or
  // did not say).
  ABinderHost_Refusal refusal() const { return refusal_; }
  const PeerCertificate* peerCertificate() const { return link_->peerCertificate(); }
  const ObjectTable& objects() const { return objects_; }
  // A RemoteBinder's last reference went.
  void releaseHandle(RemoteBinder* handle);

 private:
  enum class Served { kDone, kStreamGone, kBroken };

  Session(std::unique_ptr<Link> link, StrongBinder root);

  [[nodiscard]] binder_status_t checkedObjects(const AParcel& parcel,
                                               std::vector<WireObject>* objects);
  // Rebuilds a parcel from a frame whose body was read into `body`, taking the bytes (the
  // parcel's old room goes to `body`). False when the frame names objects it must not.
  [[nodiscard]] bool importParcel(const Frame& frame, ByteBuffer* body, AParcel* parcel);

  // The pool of this side's channels, growing the one way the link has (ChannelPool::Origin):
  // a channel opened here and offered over the primary, or one asked of the peer.
  ChannelPool makeCallChannels();
  [[nodiscard]] binder_status_t openCallChannel(std::unique_ptr<Stream>* stream);
  [[nodiscard]] binder_status_t askForCallChannel(std::unique_ptr<Stream>* stream);
  [[nodiscard]] binder_status_t awaitReply(Channel* channel, AParcel* out, Deadline deadline);

  // Serves one incoming two-way transaction read on `channel`, and replies.
  [[nodiscard]] Served serveTransaction(const Frame& frame, Channel* channel);
  // Runs an incoming transaction's handler (`channel` null for a one-way).
  binder_status_t invoke(const FrameHeader& header, AIBinder* target, const AParcel& in,
                         AParcel* out, Channel* channel, UniqueFd fd);
  void serveChannel(Channel& channel);
  // Starts a serving thread for `stream`; without one, for a stream the thread first opens
  // (openServedChannel, as the peer asked). False, and the session closed, past the limit.
  [[nodiscard]] bool acceptChannel(std::unique_ptr<Stream> stream);
  void sendKeepalives();
  // Whether this process was stopped (or its machine asleep) for longer than the keepalives
  // allow, just now: then the peer took it for dead, not the other way round.
  bool didNotRun() const;
  // How much later than asked a keepalive tick must come to count as such a pause.
  int64_t stallMs() const;
  void runOneways();
  [[nodiscard]] bool dispatchPrimary(const Frame& frame);
  [[nodiscard]] bool handleHello(const Frame& frame, const PeerCredentials& credentials);
  void teardown();

  const std::unique_ptr<Link> link_;
  StrongBinder root_;
  std::atomic<bool> dead_{false};
  std::atomic<const char*> endReason_{nullptr};
  CallingIdentity peerIdentity_{0, 0};
  ABinderHost_Refusal refusal_ = ABINDER_HOST_REFUSAL_NONE;
  StrongBinder peerRoot_;
  FrameReader primaryReader_{64 << 10};

  ObjectTable objects_;
  WriteQueue primaryWrites_;
  OnewayWindow onewayWindow_;
  OnewayBacklog onewayBacklog_;
  std::thread onewayThread_;                    // started by the reader at the first one-way
  std::vector<AParcel::Object> readerObjects_;  // the reader's, reused for each one-way

  ChannelPool callChannels_;       // ours, for this side's calls
  ServedChannels servedChannels_;  // the peer's, each with its serving thread

  std::thread keepaliveThread_;
  std::atomic<int64_t> lastKeepaliveMs_{0};  // the keepalive thread's latest wake; 0: none yet
  std::atomic<int64_t> stalledAtMs_{INT64_MIN / 2};  // when it last woke far too late
  std::mutex keepaliveMutex_;
  std::condition_variable keepaliveStop_;

  mutable std::mutex endedMutex_;
  std::condition_variable endedCv_;
  bool ended_ = false;
  enum class Handshake { kRunning, kDone, kFailed } handshake_ = Handshake::kRunning;
};

// The certificate of the TLS peer whose transaction the calling thread serves, or null.
const PeerCertificate* callingPeerCertificate();
// The address of the TCP peer whose transaction the calling thread serves, or null.
const std::string* callingPeerAddress();

}  // namespace binder_host::transport
