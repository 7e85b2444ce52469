// The link over TCP (plain or TLS): no descriptors travel, so every stream of a session is a
// connection of its own, opened by the client and named by a join frame. The client's channels
// are opened by its calling threads; the server's are asked for with kChannelRequest and opened
// by the client on a serving thread. Identity is the peer's certificate, mapped to a uid.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "transport/address.h"
#include "transport/frame.h"
#include "transport/link.h"
#include "transport/network_config.h"
#include "transport/tcp_stream.h"

namespace binder_host::transport {

using SessionToken = std::array<uint8_t, kSessionTokenSize>;

class TcpLink final : public Link {
 public:
  // The client's primary connection: connects, runs TLS (unless plain) and sends the join of a
  // new session. STATUS_NAME_NOT_FOUND when nobody listens; others as TcpStream::startTls.
  static binder_status_t connect(const Address& address,
                                 std::shared_ptr<const NetworkConfig> config, Deadline deadline,
                                 std::unique_ptr<TcpLink>* out);
  // The server's side of a primary connection that joined as a new session.
  TcpLink(std::unique_ptr<TcpStream> primary, std::shared_ptr<const NetworkConfig> config,
          const SessionToken& token);

  Stream& primary() override { return *primary_; }
  bool passesDescriptors() const override { return false; }
  IoResult sendHello(const iovec* iov, int count, Deadline deadline) override;
  PeerCredentials peerCredentials(const PeerCredentials& withHello) override;
  binder_status_t openChannel(std::unique_ptr<Stream>* stream, UniqueFd* offer) override;
  std::unique_ptr<Stream> adoptOfferedChannel(UniqueFd) override { return nullptr; }

  const uint8_t* helloToken() const override { return server_ ? token_.data() : nullptr; }
  bool takePeerToken(const uint8_t* token, size_t size) override;
  bool peerOpensChannels() const override { return server_; }
  binder_status_t openServedChannel(std::unique_ptr<Stream>* stream) override;
  uint32_t keepaliveMs() const override { return config_->deathDetectionMs(); }
  const PeerCertificate* peerCertificate() const override { return primary_->peerCertificate(); }
  const std::string& peerAddress() const override { return peerAddress_; }
  void close() override;
  void threadDone() override;
  // Plain TCP: whether the server answered in TLS (it speaks TLS, and this client does not).
  bool peerSpokeTls() const { return primary_->peerSpokeTls(); }

 private:
  TcpLink(const Address& address, std::shared_ptr<const NetworkConfig> config);
  // A new connection of this client's session, joined for `use`.
  binder_status_t openJoined(JoinUse use, Deadline deadline, std::unique_ptr<TcpStream>* out);

  const bool server_;
  Address address_;  // the client's: where channels connect to
  std::shared_ptr<const NetworkConfig> config_;
  std::unique_ptr<TcpStream> primary_;
  SessionToken token_{};
  bool haveToken_ = false;
  std::string peerAddress_;  // "127.0.0.1:7000"
  UniqueFd closing_;  // an eventfd, readable once the session closes: ends connects under way
};

// Connects a TCP socket to `address` within `deadline`, giving up early when `cancel` (an
// eventfd, or -1) becomes readable. TCP_NODELAY is set.
binder_status_t dialTcp(const Address& address, Deadline deadline, int cancel, UniqueFd* out);
// Runs TLS on a fresh connection as `config` says (nothing for plain TCP).
binder_status_t secure(TcpStream* stream, const NetworkConfig& config, bool server,
                       const std::string& serverName, Deadline deadline, TlsOutcome* outcome);
// The pid a TCP peer's calls are reported with: one of its own for each session, from
// ABINDER_HOST_REMOTE_PID_FIRST up, so that a service tells its remote callers apart.
pid_t nextRemotePid();
// Sends the join frame of `use` (with `token`, except for a new session).
binder_status_t sendJoin(TcpStream* stream, JoinUse use, const SessionToken& token,
                         Deadline deadline);

}  // namespace binder_host::transport
