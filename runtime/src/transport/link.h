// The seam between a session and what carries its bytes. A session is the protocol over a link:
// it asks the link for its primary stream, for channels for its two-way calls, and for who the
// peer is; everything platform- or network-specific lives behind this interface.
//
// A second kind of link implements:
// - primary(): the stream of the handshake, one-way calls and control frames;
// - sendHello(): the hello on the primary, with whatever proof of identity the link has;
// - peerCredentials(): who the peer is, from that proof or from the connection itself;
// - openChannel(): a new stream for this side's two-way calls, which the peer serves; either the
//   link tells the peer about it itself, or it gives a descriptor for a kChannel frame;
// - adoptOfferedChannel(): the stream of a kChannel frame's descriptor (links that pass
//   descriptors only);
// - passesDescriptors(): whether descriptors travel with frames (AIBinder_dump needs one).
#pragma once

#include <android/binder_status.h>
#include <sys/uio.h>

#include <memory>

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
  // The stream of a descriptor the peer offered in a kChannel frame; null when it is not one.
  virtual std::unique_ptr<Stream> adoptOfferedChannel(UniqueFd fd) = 0;
};

}  // namespace binder_host::transport
