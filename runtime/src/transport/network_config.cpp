// Network options: the TLS 1.3 context and the checks of a peer's certificate.
#include "transport/network_config.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string fingerprintOf(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return std::string();
  return kFingerprintPrefix + hex(digest, length);
}

std::string subjectOf(X509* cert) {
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return std::string();
  std::string text;
  if (X509_NAME_print_ex(out, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out, &bytes);  // NOLINT(runtime/int): OpenSSL's type
    if (size > 0) text.assign(bytes, static_cast<size_t>(size));
  }
  BIO_free(out);
  return text;
}

// Who the certificate names, and whether it is a CA's.
bool certificateOf(SSL* ssl, PeerCertificate* peer, bool* isCa) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return false;
  peer->fingerprint = fingerprintOf(cert);
  char name[256] = {};
  const int n =
      X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  peer->name = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
  peer->subject = subjectOf(cert);
  *isCa = X509_check_ca(cert) != 0;
  X509_free(cert);
  return !peer->fingerprint.empty();
}

int checkIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL's check of each certificate of the peer's chain, with this side's own checks of the
// peer's own certificate (depth 0). Without a CA file the chain cannot be checked: the pinned
// fingerprint then decides alone.
int verifyPeer(int preverified, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check =
      ssl != nullptr ? static_cast<PeerCheck*>(SSL_get_ex_data(ssl, checkIndex())) : nullptr;
  if (check == nullptr) return 0;
  const NetworkConfig& config = *check->config;
  ABinderHost_Refusal found = ABINDER_HOST_REFUSAL_NONE;
  if (preverified == 0 && config.checksChain()) {
    found = refusalOfVerifyError(X509_STORE_CTX_get_error(store));
  }
  if (found == ABINDER_HOST_REFUSAL_NONE && X509_STORE_CTX_get_error_depth(store) == 0) {
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (cert == nullptr) {
      found = ABINDER_HOST_REFUSAL_BAD_CERTIFICATE;
    } else if (X509_check_ca(cert) != 0) {
      found = ABINDER_HOST_REFUSAL_NOT_END_ENTITY;
    } else if (!config.pinned().empty() && fingerprintOf(cert) != config.pinned()) {
      found = ABINDER_HOST_REFUSAL_PIN_MISMATCH;
    }
  }
  if (found == ABINDER_HOST_REFUSAL_NONE) return 1;
  if (check->refusal == ABINDER_HOST_REFUSAL_NONE) check->refusal = found;
  // The server finishes the handshake and refuses in words; the client ends it here.
  if (check->server) return 1;
  if (preverified != 0) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// "cannot read the certificate file F: why", with the system's or OpenSSL's reason.
std::string unreadable(const char* what, const char* file) {
  std::string text = std::string("cannot read the ") + what + " file " + file;
  if (FILE* f = std::fopen(file, "r")) {
    std::fclose(f);
    const char* reason = ERR_reason_error_string(ERR_peek_last_error());
    text += reason != nullptr ? std::string(" as PEM: ") + reason : " as PEM";
  } else {
    text += std::string(": ") + std::strerror(errno);
  }
  ERR_clear_error();
  return text;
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
                                      std::shared_ptr<const NetworkConfig>* out, std::string* why) {
  // Sessions end on threads of their own, and a binder a program still holds as it exits ends
  // its session then: OpenSSL must not free itself in an exit handler under them. (When the
  // program set OpenSSL up before, the program chose.)
  static const bool initialised = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  if (!initialised) return STATUS_NO_MEMORY;
  std::shared_ptr<NetworkConfig> config(new (std::nothrow) NetworkConfig);
  if (!config) return STATUS_NO_MEMORY;
  if (o.deathDetectionMs != 0) config->deathDetectionMs_ = o.deathDetectionMs;
  try {
    if (o.peerName != nullptr) config->peerName_ = o.peerName;
    for (size_t i = 0; i < o.uidMapCount; ++i) {
      const char* key = o.uidMap != nullptr ? o.uidMap[i].certificate : nullptr;
      std::string normal;
      if (key != nullptr && std::string(key).compare(0, 3, kNamePrefix) == 0) {
        normal = key;
      } else if (key != nullptr && std::string(key).compare(0, sizeof kFingerprintPrefix - 1,
                                                            kFingerprintPrefix) == 0) {
        normal = normaliseFingerprint(key);
      }
      if (normal.empty()) {
        *why = "a uid map entry is neither sha256:FINGERPRINT nor cn:NAME";
        return STATUS_BAD_VALUE;
      }
      config->uids_.emplace_back(normal, o.uidMap[i].uid);
    }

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
    if (server && (o.certificateFile == nullptr || o.privateKeyFile == nullptr)) {
      *why = "a TLS server needs its certificate and private key files";
      return STATUS_BAD_VALUE;
    }
    if ((o.certificateFile == nullptr) != (o.privateKeyFile == nullptr)) {
      *why = "a certificate needs its private key file, and a private key its certificate file";
      return STATUS_BAD_VALUE;
    }
    if (o.caFile == nullptr && config->pinned_.empty()) {
      *why = "TLS needs a CA file or a pinned peer fingerprint to check the peer";
      return STATUS_BAD_VALUE;
    }

    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (ctx == nullptr) return STATUS_NO_MEMORY;
    config->ctx_ = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // No resumption: every connection proves its certificate afresh, and no ticket is in flight
    // when a stream starts carrying frames.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A record's header and body in one recv(2), as much as has arrived.
    SSL_CTX_set_read_ahead(ctx, 1);
    if (o.certificateFile != nullptr) {
      if (SSL_CTX_use_certificate_chain_file(ctx, o.certificateFile) != 1) {
        *why = unreadable("certificate", o.certificateFile);
        return STATUS_BAD_VALUE;
      }
      // OpenSSL compares the key with the certificate as it loads it.
      if (SSL_CTX_use_PrivateKey_file(ctx, o.privateKeyFile, SSL_FILETYPE_PEM) != 1 &&
          ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
        *why = unreadable("private key", o.privateKeyFile);
        return STATUS_BAD_VALUE;
      }
      if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        *why = std::string("the private key in ") + o.privateKeyFile +
               " is not the key of the certificate in " + o.certificateFile;
        return STATUS_BAD_VALUE;
      }
    }
    if (o.caFile != nullptr) {
      if (SSL_CTX_load_verify_locations(ctx, o.caFile, nullptr) != 1) {
        *why = unreadable("CA", o.caFile);
        return STATUS_BAD_VALUE;
      }
      config->checksChain_ = true;
    }
    // A server asks for a certificate but lets a client without one finish the handshake, to
    // refuse it in words; a client must have the server's.
    SSL_CTX_set_verify(ctx,
                       server ? SSL_VERIFY_PEER : SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       verifyPeer);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  *out = std::move(config);
  return STATUS_OK;
}

bool NetworkConfig::watch(SSL* ssl, PeerCheck* check) {
  return checkIndex() >= 0 && SSL_set_ex_data(ssl, checkIndex(), check) == 1;
}

ABinderHost_Refusal NetworkConfig::acceptPeer(SSL* ssl, const PeerCheck& check,
                                              PeerCertificate* peer) const {
  bool isCa = false;
  if (!certificateOf(ssl, peer, &isCa)) {
    return check.server ? ABINDER_HOST_REFUSAL_NO_CERTIFICATE
                        : ABINDER_HOST_REFUSAL_BAD_CERTIFICATE;
  }
  if (check.refusal != ABINDER_HOST_REFUSAL_NONE) return check.refusal;
  // The verdict stands on its own, whatever the checks called back during the handshake saw.
  if (checksChain_) {
    const long result = SSL_get_verify_result(ssl);  // NOLINT(runtime/int): OpenSSL's type
    if (result != X509_V_OK) return refusalOfVerifyError(result);
  }
  if (isCa) return ABINDER_HOST_REFUSAL_NOT_END_ENTITY;
  if (!pinned_.empty() && peer->fingerprint != pinned_) return ABINDER_HOST_REFUSAL_PIN_MISMATCH;
  return ABINDER_HOST_REFUSAL_NONE;
}

ABinderHost_Refusal refusalOfVerifyError(long error) {  // NOLINT(runtime/int): OpenSSL's type
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return ABINDER_HOST_REFUSAL_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ABINDER_HOST_REFUSAL_NOT_YET_VALID;
    case X509_V_ERR_INVALID_PURPOSE:
      return ABINDER_HOST_REFUSAL_WRONG_USAGE;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
      return ABINDER_HOST_REFUSAL_NAME_MISMATCH;
    default:
      return ABINDER_HOST_REFUSAL_BAD_CERTIFICATE;
  }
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
