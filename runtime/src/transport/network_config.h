// What a TCP server or client was configured with, checked once: the TLS context (OpenSSL)
// with this side's certificate and what peers are checked against, the uid map and the
// death-detection time. Shared by every connection of the server or client.
#pragma once

#include <binder_host/transport.h>
#include <openssl/ssl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace binder_host::transport {

// Who a TLS peer's certificate says it is.
struct PeerCertificate {
  std::string fingerprint;  // "sha256:" and lower-case hex
  std::string name;         // the subject's common name, or empty
  std::string subject;      // the whole subject, one line (RFC 2253)
};

// What the checks of one handshake found, as OpenSSL calls them back: the first check that
// failed. A server lets the handshake finish and then refuses in words (so that the client can
// tell which check failed); a client ends it with an alert, which tells the server.
struct PeerCheck {
  const class NetworkConfig* config = nullptr;
  bool server = false;
  ABinderHost_Refusal refusal = ABINDER_HOST_REFUSAL_NONE;
};

class NetworkConfig {
 public:
  // Checks `options` and loads the files. STATUS_BAD_VALUE with `*why` set otherwise.
  static binder_status_t create(const ABinderHost_NetworkOptions& options, bool server,
                                std::shared_ptr<const NetworkConfig>* out, std::string* why);
  ~NetworkConfig();
  NetworkConfig(const NetworkConfig&) = delete;
  NetworkConfig& operator=(const NetworkConfig&) = delete;

  bool tls() const { return ctx_ != nullptr; }
  bool checksChain() const { return checksChain_; }
  const std::string& pinned() const { return pinned_; }
  bool plaintextBeyondLoopback() const { return plaintextBeyondLoopback_; }
  SSL_CTX* context() const { return ctx_; }
  uint32_t deathDetectionMs() const { return deathDetectionMs_; }
  // The name a client checks the server's certificate for; empty: the address's host.
  const std::string& peerName() const { return peerName_; }

  // Before a handshake on `ssl`: its certificate checks report to `check`, which must outlive it.
  static bool watch(SSL* ssl, PeerCheck* check);
  // After a TLS handshake: ABINDER_HOST_REFUSAL_NONE when the peer's certificate passed every
  // check (an end entity's, from a CA of the CA file, the pinned one), else the first that
  // failed. Fills `*peer`.
  ABinderHost_Refusal acceptPeer(SSL* ssl, const PeerCheck& check, PeerCertificate* peer) const;
  // The uid of a peer with that certificate (ABINDER_HOST_REMOTE_UID when none is mapped).
  uid_t uidOf(const PeerCertificate* peer) const;

 private:
  NetworkConfig() = default;

  SSL_CTX* ctx_ = nullptr;
  bool plaintextBeyondLoopback_ = false;
  bool checksChain_ = false;  // a CA file was given
  uint32_t deathDetectionMs_ = ABINDER_HOST_DEFAULT_DEATH_DETECTION_MS;
  std::string peerName_;
  std::string pinned_;                               // "sha256:hex", or empty
  std::vector<std::pair<std::string, uid_t>> uids_;  // normalised keys
};

// "sha256:" and the lower-case hex of a fingerprint written with or without colons and in
// either case, with or without the prefix; empty when it is not 32 bytes of hex.
std::string normaliseFingerprint(const std::string& text);

// The refusal an X509_V_ERR_* of a certificate chain stands for.
ABinderHost_Refusal refusalOfVerifyError(long error);  // NOLINT(runtime/int): OpenSSL's type

}  // namespace binder_host::transport
