// Network options: the TLS 1.3 context and the checks of a peer's certificate.
#include "transport/network_config.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <new>

namespace binder_host::transport {

namespace {

// Turns caller options into one immutable configuration that later connections share, and judges
// the peer of each TLS connection against it. create() validates the options and either stops at
// plaintext or builds the TLS context, handing the result out only once everything has succeeded.
// After a handshake, acceptPeer() fills in a PeerCertificate and decides on it, and uidOf() then
// maps that certificate to a uid. Both compare fingerprints as plain strings, so configured and
// computed ones must share one form: the prefix followed by 64 lowercase hex digits.
constexpr char kFingerprintPrefix[] = "sha256:";
constexpr char kNamePrefix[] = "cn:";

// Without a CA file the chain cannot be checked; the pinned fingerprint, compared after the
// handshake (and still before any frame is read), then decides alone.
int acceptAnyChain(int, X509_STORE_CTX*) {
  return 1;
}

// Each byte gives exactly two digits, high half first: 0x0a becomes "0a", so a 32-byte digest is
// 64 characters long.
std::string hex(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 0xf];
  }
  return s;
}

bool certificateOf(SSL* ssl, PeerCertificate* peer) {
  // The get1 call returns a reference of its own, released below whether or not the digest worked.
  // Null means the peer presented no certificate.
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = X509_digest(cert, EVP_sha256(), digest, &length) == 1;
  if (ok) {
    peer->fingerprint = kFingerprintPrefix + hex(digest, length);
    char name[256] = {};
    const int n =
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    // A subject without a common name gives a negative length and so an empty name, which uidOf()
    // never matches.
    peer->name = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
  }
  X509_free(cert);
  return ok;
}

}  // namespace

// Colons may stand anywhere and case is ignored, so "AB:CD…" and "sha256:abcd…" come out alike.
// The prefix itself must be lowercase. Anything but 64 digits, or a character that is not hex,
// gives an empty string, which callers treat as invalid.
std::string normaliseFingerprint(const std::string& text) {
  std::string digits;
  std::string body = text;
  if (body.compare(0, sizeof kFingerprintPrefix - 1, kFingerprintPrefix) == 0) {
    body = body.substr(sizeof kFingerprintPrefix - 1);
  }
  for (char c : body) {
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (digits.size() != 64) return std::string();
  return kFingerprintPrefix + digits;
}

NetworkConfig::~NetworkConfig() {
  SSL_CTX_free(ctx_);
}

binder_status_t NetworkConfig::create(const ABinderHost_NetworkOptions& o, bool server,
                                      std::shared_ptr<const NetworkConfig>* out, const char** why) {
  std::shared_ptr<NetworkConfig> config(new (std::nothrow) NetworkConfig);
  if (!config) return STATUS_NO_MEMORY;
  // Zero keeps the member's default.
  if (o.deathDetectionMs != 0) config->deathDetectionMs_ = o.deathDetectionMs;
  if (o.peerName != nullptr) config->peerName_ = o.peerName;
  try {
    for (size_t i = 0; i < o.uidMapCount; ++i) {
      const char* key = o.uidMap != nullptr ? o.uidMap[i].certificate : nullptr;
      std::string normal;
      if (key != nullptr && std::string(key).compare(0, 3, kNamePrefix) == 0) {
        normal = key;
      } else if (key != nullptr && std::string(key).compare(0, sizeof kFingerprintPrefix - 1,
                                                            kFingerprintPrefix) == 0) {
        normal = normaliseFingerprint(key);
      }
      // Also reached for a null map or a null key, so the uid read below always has an entry
      // behind it.
      if (normal.empty()) {
        *why = "a uid map entry is neither sha256:FINGERPRINT nor cn:NAME";
        return STATUS_BAD_VALUE;
      }
      config->uids_.emplace_back(normal, o.uidMap[i].uid);
    }
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }

  // The uid map is already checked by now, but the TLS options below are ignored in plaintext
  // mode.
  if (o.insecurePlaintext != 0) {
    config->plaintextBeyondLoopback_ = o.insecurePlaintextBeyondLoopback != 0;
    *out = std::move(config);
    return STATUS_OK;
  }
  if (o.peerFingerprint != nullptr) {
    config->pinned_ = normaliseFingerprint(o.peerFingerprint);
    if (config->pinned_.empty()) {
      *why = "the peer fingerprint is not 32 bytes of hex (SHA-256)";
      return STATUS_BAD_VALUE;
    }
  }
  // This guarantees a pin whenever acceptAnyChain is installed further down.
  if (o.caFile == nullptr && config->pinned_.empty()) {
    *why = "TLS needs a CA file or a pinned peer fingerprint to check the peer";
    return STATUS_BAD_VALUE;
  }
  // A client may leave out both files but not just one; a server needs both.
  if ((o.certificateFile == nullptr) != (o.privateKeyFile == nullptr) ||
      (server && o.certificateFile == nullptr)) {
    *why = "TLS needs this side's certificate and private key files";
    return STATUS_BAD_VALUE;
  }

  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (ctx == nullptr) return STATUS_NO_MEMORY;
  // Stored at once, so that the destructor frees the context on every early return below.
  config->ctx_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // No resumption: every connection proves its certificate afresh, and no ticket is in flight
  // when a stream starts carrying frames.
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  // A write may finish after only part of the data, and a retry may pass the same bytes from
  // another address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A record's header and body in one recv(2), as much as has arrived.
  SSL_CTX_set_read_ahead(ctx, 1);
  if (o.certificateFile != nullptr) {
    if (SSL_CTX_use_certificate_chain_file(ctx, o.certificateFile) != 1) {
      *why = "the certificate file cannot be read as PEM";
      // OpenSSL's error queue belongs to the thread; entries left here could be mistaken for a
      // failure of a later TLS call.
      ERR_clear_error();
      return STATUS_BAD_VALUE;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, o.privateKeyFile, SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      *why = "the private key file cannot be read, or is not the certificate's key";
      ERR_clear_error();
      return STATUS_BAD_VALUE;
    }
  }
  // The second flag matters on a server: without it, a client that sends no certificate would
  // still complete the handshake.
  const int verify = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  if (o.caFile != nullptr) {
    if (SSL_CTX_load_verify_locations(ctx, o.caFile, nullptr) != 1) {
      *why = "the CA file cannot be read as PEM";
      ERR_clear_error();
      return STATUS_BAD_VALUE;
    }
    SSL_CTX_set_verify(ctx, verify, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, verify, acceptAnyChain);
  }
  *out = std::move(config);
  return STATUS_OK;
}

bool NetworkConfig::acceptPeer(SSL* ssl, PeerCertificate* peer) const {
  if (!certificateOf(ssl, peer)) return false;
  // With a CA file the chain (and a client's check of the server's name) passed during the
  // handshake; without one, the pinned fingerprint is the whole check.
  if (!pinned_.empty()) return peer->fingerprint == pinned_;
  return SSL_get_verify_result(ssl) == X509_V_OK;
}

// Entries are tried in the order configured and the first match wins. A null peer or no match
// gives the general remote uid.
uid_t NetworkConfig::uidOf(const PeerCertificate* peer) const {
  if (peer != nullptr) {
    for (const auto& [key, uid] : uids_) {
      // The test for an empty name keeps a bare "cn:" entry from matching every certificate
      // without a common name.
      if (key == peer->fingerprint || (key.compare(0, 3, kNamePrefix) == 0 && !peer->name.empty() &&
                                       key.substr(3) == peer->name)) {
        return uid;
      }
    }
  }
  return ABINDER_HOST_REMOTE_UID;
}

}  // namespace binder_host::transport
