// Parsing of the TCP options.
#include "network_flags.h"

#include <cstdlib>

namespace ztchip_example {

namespace {

// Ties an option's spelling to the string member that stores its value; the member pointer lets
// one loop serve every option of this form.
struct Flag {
  const char* name;
  std::string NetworkFlags::*field;
};
// Both take() and takesValue() read this table, so a new string option needs a row here besides
// its member, its help line and its use in options().
const Flag kFlags[] = {
    {"--cert", &NetworkFlags::certificate},
    {"--key", &NetworkFlags::key},
    {"--ca", &NetworkFlags::ca},
    {"--peer-fingerprint", &NetworkFlags::peerFingerprint},
    {"--peer-name", &NetworkFlags::peerName},
};

// Takes a reference because the returned pointer belongs to the caller's string; with a by-value
// parameter it would dangle on return.
const char* orNull(const std::string& s) {
  return s.empty() ? nullptr : s.c_str();
}

}  // namespace

const char kNetworkFlagsHelp[] =
    "  --cert FILE, --key FILE     this side's certificate and private key (PEM), for tcp:\n"
    "  --ca FILE                   the CA that signs the peer's certificate (PEM)\n"
    "  --peer-fingerprint SHA256   or: the peer's certificate's SHA-256 fingerprint (hex)\n"
    "  --peer-name NAME            client: the name the service's certificate must carry\n"
    "                              (default: the address's host)\n"
    "  --death-detection-ms N      a silent peer counts as gone after N ms (default 10000)\n"
    "  --insecure-plaintext        tcp: without TLS: no identity, no secrecy (loopback only)\n";

bool NetworkFlags::takesValue(const std::string& option) {
  for (const Flag& flag : kFlags) {
    if (option == flag.name) return true;
  }
  // Kept out of the table because its value is parsed into a number, not stored as a string.
  return option == "--death-detection-ms";
}

bool NetworkFlags::take(const std::string& option, int argc, char** argv, int* i,
                        std::string* error) {
  if (option == "--insecure-plaintext") {
    insecurePlaintext = true;
    return true;
  }
  if (!takesValue(option)) return false;
  // An empty argument counts as a missing value. *i stays put, yet the result is true because the
  // option itself was recognised.
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
    *error = option + " needs a value";
    return true;
  }
  const std::string value = argv[++*i];
  if (option == "--death-detection-ms") {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    // Trailing text fails: "500ms" stops at the 'm', while "500" is stored as 500. A rejected
    // value leaves deathDetectionMs as it was.
    if (*end != '\0' || ms < 100 || ms > 3600000) {
      *error = "--death-detection-ms \"" + value + "\" is not a number of ms from 100 to 3600000";
    } else {
      deathDetectionMs = static_cast<uint32_t>(ms);
    }
    return true;
  }
  for (const Flag& flag : kFlags) {
    if (option == flag.name) this->*flag.field = value;
  }
  return true;
}

ABinderHost_NetworkOptions NetworkFlags::options() const {
  ABinderHost_NetworkOptions o{};
  o.certificateFile = orNull(certificate);
  o.privateKeyFile = orNull(key);
  o.caFile = orNull(ca);
  o.peerFingerprint = orNull(peerFingerprint);
  o.peerName = orNull(peerName);
  o.insecurePlaintext = insecurePlaintext ? 1 : 0;
  o.deathDetectionMs = deathDetectionMs;
  return o;
}

}  // namespace ztchip_example
