// The seam between a session and what carries its bytes. A session is the protocol over a link:
// it asks the link for its primary stream, for channels for its two-way calls, and for who the
// peer is; everything platform- or network-specific lives behind this interface.
//
// A kind of link implements (the rest below has defaults):
// - primary(): the stream of the handshake, one-way calls and control frames;
// - sendHello(): the hello on the primary, with whatever proof of identity the link has;
// - peerCredentials(): who the peer is, from that proof or from the connection itself;
// - passesDescriptors(): whether descriptors travel with frames (AIBinder_dump needs one);
// - how this side's channels come, one of two ways (the session's pool grows that way alone,
//   see channel_pool.h):
//   - opened here: openChannel() gives a new stream at once; either the link tells the peer of
//     it itself (a TCP client's join), or it gives a descriptor that the session offers in a
//     kChannel frame, and the peer's link makes the stream with adoptOfferedChannel() (Unix:
//     a link that passes descriptors implements both);
//   - asked of the peer: peerOpensChannels() is true; the session sends kChannelRequest, the
//     peer's link opens the connection with openServedChannel() (below), and it reaches this
//     session through Session::adoptJoinedChannel (a TCP server).
#pragma once

#include <android/binder_status.h>
#include <sys/uio.h>

#include <memory>
#include <string>

#include "transport/network_config.h"
#include "transport/stream.h"

namespace binder_host::transport {

class Link {
 public:
  virtual ~Link() = default;

  virtual Stream& primary() = 0;
  virtual bool passesDescriptors() const = 0;

  [[nodiscard]] virtual IoResult sendHello(const iovec* iov, int count, Deadline deadline) = 0;
  // Who the peer is, given what came with its hello. Invalid when the link cannot tell.
  virtual PeerCredentials peerCredentials(const PeerCredentials& withHello) = 0;
  // The handshake is over: the link may stop collecting identity proofs.
  virtual void handshakeDone() {}

  // A new stream for two-way calls of this side. `*offer` is set when the peer learns of it
  // through a kChannel frame carrying that descriptor.
  [[nodiscard]] virtual binder_status_t openChannel(std::unique_ptr<Stream>* stream,
                                                    UniqueFd* offer) = 0;
  // The stream of a descriptor the peer offered in a kChannel frame; null when it is not one
  // (and always on a link that passes no descriptors).
  virtual std::unique_ptr<Stream> adoptOfferedChannel(UniqueFd) { return nullptr; }

  // Links whose channels are opened by the client as connections of their own (TCP):
  // - helloToken(): kSessionTokenSize bytes the server's hello carries, or null;
  // - takePeerToken(): the token of the peer's hello (size 0 when it had none): false refuses it;
  // - peerOpensChannels(): this side's channels come from the peer, asked for by
  //   kChannelRequest, and reach the session through Session::adoptJoinedChannel;
  // - openServedChannel(): a new stream that the peer asked for, for its calls.
  virtual const uint8_t* helloToken() const { return nullptr; }
  virtual bool takePeerToken(const uint8_t*, size_t size) { return size == 0; }
  virtual bool peerOpensChannels() const { return false; }
  virtual binder_status_t openServedChannel(std::unique_ptr<Stream>*) {
    return STATUS_INVALID_OPERATION;
  }
  // How long the peer may stay silent before it counts as gone; 0: forever (the kernel tells).
  // When set, each side sends a kKeepalive every third of it.
  virtual uint32_t keepaliveMs() const { return 0; }
  // The peer's certificate, when the link has one.
  virtual const PeerCertificate* peerCertificate() const { return nullptr; }
  // Where the peer's connection comes from ("127.0.0.1:40312"); empty where addresses say
  // nothing (a Unix socket).
  virtual const std::string& peerAddress() const {
    static const std::string nowhere;
    return nowhere;
  }
  // The session is closing: waits under way for the peer end.
  virtual void close() {}
  // The session's reader thread is done with the link: it releases what the link's libraries
  // keep for that thread, before anyone can take the session for ended.
  virtual void threadDone() {}
};

}  // namespace binder_host::transport
