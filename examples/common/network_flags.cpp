// Parsing of the TCP options.
#include "network_flags.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ztchip_example {

namespace {

// Ties an option's name to the string member it fills, so that takesValue(), take() and
// problemFor() walk one table. A new string option added to kFlags is parsed at once, but
// problemFor() then also checks it as a readable file unless it is exempted there.
struct Flag {
  const char* name;
  std::string NetworkFlags::*field;
};
const Flag kFlags[] = {
    {"--cert", &NetworkFlags::certificate},
    {"--key", &NetworkFlags::key},
    {"--ca", &NetworkFlags::ca},
    {"--peer-fingerprint", &NetworkFlags::peerFingerprint},
    {"--peer-name", &NetworkFlags::peerName},
};

// Turns an option that was not given into a null pointer. The result points into `s`, so it
// dangles once that string changes or goes away.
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
  // Not in kFlags because its field is a number, not a string.
  return option == "--death-detection-ms";
}

bool NetworkFlags::take(const std::string& option, int argc, char** argv, int* i,
                        std::string* error) {
  if (option == "--insecure-plaintext") {
    insecurePlaintext = true;
    return true;
  }
  // False tells the caller that the option belongs to someone else; every return below is true,
  // even for a bad value, so the caller has to look at *error as well.
  if (!takesValue(option)) return false;
  // An empty value counts as missing, because an empty string in a field means "not given"
  // everywhere else. *i stays on the option here.
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
    *error = option + " needs a value";
    return true;
  }
  const std::string value = argv[++*i];
  if (option == "--death-detection-ms") {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    // "10s" stops at the s and "abc" at its first letter, so *end is not the terminator; a number
    // too large for unsigned long comes back as its maximum and fails the upper bound. The lower
    // bound also keeps 0 free to mean "not given", which problemFor() relies on.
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

std::string NetworkFlags::problemFor(const std::string& address, bool server) const {
  const bool anyTls = !certificate.empty() || !key.empty() || !ca.empty() ||
                      !peerFingerprint.empty() || !peerName.empty();
  const std::string option = server ? "--listen " + address : "--connect " + address;
  // Also true for an address shorter than four characters, which simply compares unequal.
  if (address.compare(0, 4, "tcp:") != 0) {
    if (anyTls || insecurePlaintext || deathDetectionMs != 0) {
      return "--cert, --key, --ca, --peer-fingerprint, --peer-name, --death-detection-ms and "
             "--insecure-plaintext are for a tcp: address";
    }
    return "";
  }
  if (insecurePlaintext) {
    if (anyTls) {
      return option +
             " with --insecure-plaintext speaks plain TCP: it takes no --cert, --key, "
             "--ca, --peer-fingerprint or --peer-name";
    }
    return "";
  }
  if (server && !peerName.empty()) return "--peer-name is a client's: the name it wants to see";
  // Gathers everything that is missing, so that one message names it all, such as "--cert, --key".
  std::string missing;
  const auto need = [&missing](bool given, const char* what) {
    if (!given) missing += (missing.empty() ? "" : ", ") + std::string(what);
  };
  // A service must have both certificate and key. A client may have neither, but one without the
  // other is reported: with --cert alone, need() adds just "--key".
  if (server) {
    need(!certificate.empty(), "--cert");
    need(!key.empty(), "--key");
  } else if (certificate.empty() != key.empty()) {
    need(!certificate.empty(), "--cert");
    need(!key.empty(), "--key");
  }
  need(!ca.empty() || !peerFingerprint.empty(), "--ca (or --peer-fingerprint)");
  if (!missing.empty()) {
    return option + " needs TLS options it lacks: " + missing + " (" +
           (server ? "the service's certificate and key, and what clients' certificates are "
                     "checked against"
                   : "this client's certificate and key, and what the service's certificate is "
                     "checked against") +
           "; scripts/make-certificates.sh makes a set to try), or --insecure-plaintext for "
           "plain TCP on loopback";
  }
  for (const Flag& flag : kFlags) {
    const std::string& file = this->*flag.field;
    // The fingerprint and the name are values to compare with, not paths, so there is no file to
    // look for.
    if (file.empty() || flag.field == &NetworkFlags::peerFingerprint ||
        flag.field == &NetworkFlags::peerName) {
      continue;
    }
    if (::access(file.c_str(), R_OK) != 0) {
      return std::string("cannot read ") + flag.name + " " + file + ": " + std::strerror(errno);
    }
  }
  return "";
}

ABinderHost_NetworkOptions NetworkFlags::options() const {
  // Value-initialised, so that a field not set below is zero. The strings are borrowed from this
  // object through orNull(), not copied.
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
