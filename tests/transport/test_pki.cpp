// Test certificates through OpenSSL's own API: EC P-256 keys, SHA-256 signatures.
#include "test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace transport_test {

namespace {

// The free function is a template argument, so the deleter carries no state, and unique_ptr skips
// it when the pointer is null.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Gives null both when the file cannot be opened and when its PEM does not parse; issue() checks
// for that before it signs.
Key readKey(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return nullptr;
  Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

Cert readCert(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return nullptr;
  Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

// `value` is in OpenSSL's configuration text, such as "critical,CA:TRUE". The context names issuer
// and subject for extensions that refer to them; for a self-signed certificate both are `cert`.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  // X509_add_ext adds a copy at the end (-1), so `ext` is freed here whether or not it succeeded.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Hashes the certificate's DER form and writes each byte high half first: 0x3f becomes "3f".
// SHA-256 gives 32 bytes, so the result is "sha256:" and 64 digits.
std::string fingerprintOf(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  static const char digits[] = "0123456789abcdef";
  std::string s = "sha256:";
  for (unsigned int i = 0; i < length; ++i) {
    s += digits[digest[i] >> 4];
    s += digits[digest[i] & 0xf];
  }
  return s;
}

// Makes and writes a key and a certificate; `issuer`/`issuerKey` null: self-signed.
Identity make(const std::string& base, const std::string& name, X509* issuer, EVP_PKEY* issuerKey,
              bool ca, const std::string& usage, const std::vector<std::string>& altNames,
              int fromDays, int toDays, int serial) {
  // Stays empty until both files are written, so every early return hands back empty strings.
  Identity id;
  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  if (!key || !cert) return id;
  // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Seconds from now: -1 day is -86400. The days are widened to long before the multiplication.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), long{fromDays} * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), long{toDays} * 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // A self-signed certificate is its own issuer. The issuer name is copied from the signer's
  // subject, so the subject must be filled in first.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  addExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  // A CA that signs for another is also let sign its handshakes, as a careless one may be.
  if (ca) {
    addExtension(cert.get(), signer, NID_key_usage,
                 issuer != nullptr ? "critical,digitalSignature,keyCertSign,cRLSign"
                                   : "critical,keyCertSign,cRLSign");
  }
  if (!usage.empty()) addExtension(cert.get(), signer, NID_ext_key_usage, usage);
  std::string alt;
  for (const std::string& a : altNames) alt += (alt.empty() ? "" : ",") + a;
  if (!alt.empty()) addExtension(cert.get(), signer, NID_subject_alt_name, alt);
  // Signing comes last, because the signature covers every field and extension set above. It
  // returns the signature's size, or 0 on failure.
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key.get(), EVP_sha256()) == 0) {
    return id;
  }
  const std::string certFile = base + ".crt";
  const std::string keyFile = base + ".key";
  FILE* f = std::fopen(certFile.c_str(), "w");
  if (f == nullptr) return id;
  PEM_write_X509(f, cert.get());
  std::fclose(f);
  f = std::fopen(keyFile.c_str(), "w");
  if (f == nullptr) return id;
  // No cipher is given, so the key is written unencrypted and readKey() needs no passphrase.
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  id.certificate = certFile;
  id.key = keyFile;
  id.fingerprint = fingerprintOf(cert.get());
  return id;
}

}  // namespace

TestPki::TestPki() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pki.XXXXXX";
  // mkdtemp replaces the XXXXXX in place. dir_ is set only on success, which is what ok() reports
  // and what the destructor goes by.
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

TestPki::~TestPki() {
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

Identity TestPki::makeCa(const std::string& name) {
  return make(path(name), name, nullptr, nullptr, true, std::string(), {}, -1, 30, serial_++);
}

Identity TestPki::issue(const Identity& ca, const std::string& name,
                        const std::vector<std::string>& altNames, int validFromDays,
                        int validToDays, const CertificateKind& kind) {
  // The CA is read back from its files, so it may belong to another TestPki as long as that object
  // still lives.
  Cert caCert = readCert(ca.certificate);
  Key caKey = readKey(ca.key);
  if (!caCert || !caKey) return Identity();
  return make(path(name), name, caCert.get(), caKey.get(), kind.ca, kind.usage, altNames,
              validFromDays, validToDays, serial_++);
}

}  // namespace transport_test
