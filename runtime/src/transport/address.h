// Where a server listens and a client connects: `unix:PATH` (or a bare path) and `tcp:HOST:PORT`
// with a numeric IPv4 host, a bracketed IPv6 host (`tcp:[::1]:7000`) or `localhost`.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

namespace binder_host::transport {

struct Address {
  enum class Kind { kUnix, kTcp };
  Kind kind = Kind::kUnix;
  std::string path;           // kUnix
  std::string host;           // kTcp: as written, without brackets (checked against certificates)
  sockaddr_storage socket{};  // kTcp: the host and port, ready for bind(2)/connect(2)
  socklen_t socketLength = 0;

  bool isLoopback() const;
};

// Parses `text`. False (with `*why` set to a static reason) for anything else: no name is looked
// up, so the address alone decides where a connection goes.
[[nodiscard]] bool parseAddress(const char* text, Address* out, const char** why);

// The port of a TCP socket address.
uint16_t portOf(const sockaddr_storage& address);

}  // namespace binder_host::transport
