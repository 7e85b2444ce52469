// Throwaway certificates for the TLS tests, made with OpenSSL at test time in a temporary
// directory that goes with the object: a CA, and certificates it (or another CA) signs, valid or
// expired, for the names and addresses asked. Nothing here is trusted outside a test.
#pragma once

#include <string>
#include <vector>

namespace transport_test {

struct Identity {
  std::string certificate;  // PEM file
  std::string key;          // PEM file
  std::string fingerprint;  // "sha256:" and hex
};

// What else a certificate says of itself: a CA's (CA:TRUE), and its extended key usage
// (OpenSSL's form: "serverAuth", "clientAuth"; empty: none, any use).
struct CertificateKind {
  bool ca = false;
  std::string usage;
};

class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  bool ok() const { return !dir_.empty(); }
  // A self-signed CA.
  Identity makeCa(const std::string& name);
  // A certificate of `name` signed by `ca`, for the subject alternative names `altNames`
  // (OpenSSL's form: "IP:127.0.0.1", "DNS:localhost"), valid from `validFromDays` to
  // `validToDays` days from now (negative: in the past).
  Identity issue(const Identity& ca, const std::string& name,
                 const std::vector<std::string>& altNames, int validFromDays = -1,
                 int validToDays = 30, const CertificateKind& kind = CertificateKind());
  std::string path(const std::string& file) const { return dir_ + "/" + file; }

 private:
  std::string dir_;
  int serial_ = 1;
};

}  // namespace transport_test
