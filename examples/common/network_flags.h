// The command-line options of a TCP service or client (certificates, what the peer is checked
// against, the insecure plain switch), shared by ztchipsrvsat-service and ztchipsrvsat-cli.
#pragma once

#include <binder_host/transport.h>

#include <string>

namespace ztchip_example {

struct NetworkFlags {
  std::string certificate;
  std::string key;
  std::string ca;
  std::string peerFingerprint;
  std::string peerName;
  bool insecurePlaintext = false;
  uint32_t deathDetectionMs = 0;

  // Takes `option` (and its value from argv[*i + 1], advancing *i) when it is one of ours: true
  // when taken, with `*error` set when its value is wrong.
  bool take(const std::string& option, int argc, char** argv, int* i, std::string* error);
  // Whether `option` is one of ours that takes a value (for scanning argv ahead).
  static bool takesValue(const std::string& option);
  // Options for the transport; valid while this object lives unchanged.
  ABinderHost_NetworkOptions options() const;
  // What keeps these options from working for a service listening at `address` (`server`) or a
  // client connecting to it, naming the options: "" when nothing does. For checking them before
  // anything is opened; the transport checks what is in the files.
  std::string problemFor(const std::string& address, bool server) const;
};

// The help lines of the options, each starting with two spaces.
extern const char kNetworkFlagsHelp[];

}  // namespace ztchip_example
