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
// A TCP socket address as people write it: "127.0.0.1:40312", "[::1]:40312"; "?" for another
// family.
std::string describeEndpoint(const sockaddr_storage& address);

// What a TCP peer's connections count against while nothing else says who it is: its IPv4
// address, or the /64 prefix of its IPv6 one ("2001:db8:1:2::/64"), the block one host is
// usually given, so that taking more addresses of it gains nothing. An IPv4-mapped address
// counts as the IPv4 one; "?" for another family.
std::string shareKeyOf(const sockaddr_storage& peer);

}  // namespace binder_host::transport
