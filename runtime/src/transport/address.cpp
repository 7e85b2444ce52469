// Parsing of server addresses.
#include "transport/address.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace binder_host::transport {

namespace {

constexpr char kUnixPrefix[] = "unix:";
constexpr char kTcpPrefix[] = "tcp:";
// One byte of sun_path is kept for the terminating NUL.
constexpr size_t kMaxUnixPath = sizeof(sockaddr_un::sun_path) - 1;

// A text shorter than the prefix differs at its NUL, where strncmp stops, so no length check is
// needed.
bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Takes digits alone, so a sign or a space fails. Leading zeros count towards the five characters:
// "00080" gives 80, "000080" is refused. *port is written only on success.
bool parsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits reach at most 99999, so the sum cannot overflow before this check.
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// On false, *why points to a string literal that nobody frees, and *out is not to be used: kind
// and host are filled in before the host itself is checked.
bool parseAddress(const char* text, Address* out, const char** why) {
  *out = Address();
  if (text == nullptr || *text == '\0') {
    *why = "the address is empty";
    return false;
  }
  // Whatever lacks the exact prefix "tcp:" is a socket path, so "localhost:80" names a file, not a
  // host. "unix:" is optional: "unix:/tmp/s" and "/tmp/s" give the same path.
  if (!startsWith(text, kTcpPrefix)) {
    const char* path = startsWith(text, kUnixPrefix) ? text + std::strlen(kUnixPrefix) : text;
    if (*path == '\0' || std::strlen(path) > kMaxUnixPath) {
      *why = "the socket path is empty or too long";
      return false;
    }
    out->kind = Address::Kind::kUnix;
    out->path = path;
    return true;
  }

  const std::string rest = text + std::strlen(kTcpPrefix);
  std::string host;
  std::string port;
  bool bracketed = false;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    // The size is tested before the character after the bracket is read; "[::1]" alone fails here
    // because no port follows.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      *why = "an IPv6 address is written tcp:[ADDRESS]:PORT";
      return false;
    }
    // For "[::1]:80" the bracket closes at index 4: the host is the 3 characters from 1, "::1",
    // and the port starts at 6, "80".
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    bracketed = true;
  } else {
    const size_t colon = rest.rfind(':');
    // Exactly one colon may appear. An IPv6 host without brackets has more, and its last group
    // could not be told from a port.
    if (colon == std::string::npos || rest.find(':') != colon) {
      *why = "a TCP address is written tcp:HOST:PORT (an IPv6 host in brackets)";
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  uint16_t portNumber = 0;
  if (!parsePort(port, &portNumber)) {
    *why = "the port is not a number from 0 to 65535";
    return false;
  }
  out->kind = Address::Kind::kTcp;
  // The host stays as written: "localhost" is kept here while the socket address gets 127.0.0.1.
  out->host = host;
  if (bracketed) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(portNumber);
    if (::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1) {
      *why = "the host in brackets is not a numeric IPv6 address";
      return false;
    }
    std::memcpy(&out->socket, &a, sizeof a);
    // The length is that of the family's own structure, not of the larger storage it is copied
    // into.
    out->socketLength = sizeof a;
    return true;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(portNumber);
  const char* numeric = host == "localhost" ? "127.0.0.1" : host.c_str();
  // An empty host, as in "tcp::80", is refused here too, since inet_pton does not accept an empty
  // string.
  if (::inet_pton(AF_INET, numeric, &a.sin_addr) != 1) {
    *why = "the host is not a numeric IPv4 address or localhost (no names are looked up)";
    return false;
  }
  std::memcpy(&out->socket, &a, sizeof a);
  out->socketLength = sizeof a;
  return true;
}

bool Address::isLoopback() const {
  // A Unix socket is reached only from the same machine, so it counts as loopback.
  if (kind != Kind::kTcp) return true;
  if (socket.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&socket);
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&socket);
  return IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
}

// Gives one key to peers that are to be counted as one: the full address for IPv4, the first 64
// bits for IPv6. The port plays no part, and an address that cannot be told gives "?".
std::string shareKeyOf(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = {};
  if (peer.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
    return ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr ? text : "?";
  }
  if (peer.ss_family != AF_INET6) return "?";
  in6_addr address = reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
  // Must come before the masking below, which would erase both the mapped marker and the IPv4
  // address. An IPv4 peer gets the same key whether its socket is IPv4 or IPv6.
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    return ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text) != nullptr ? text : "?";
  }
  // Clears the lower half of the local copy, so 1:2:3:4:5:6:7:8 becomes "1:2:3:4::/64".
  std::memset(&address.s6_addr[8], 0, 8);
  if (::inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return "?";
  return std::string(text) + "/64";
}

// Writes the form that parseAddress reads after "tcp:", with an IPv6 host in brackets so that its
// colons stay apart from the port's.
std::string describeEndpoint(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const std::string port = std::to_string(portOf(address));
  if (address.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) == nullptr) return "?";
    return std::string(text) + ":" + port;
  }
  if (address.ss_family != AF_INET6) return "?";
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
  // A mapped address is shown as plain IPv4, from its last four bytes.
  if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
    if (::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return "?";
    return std::string(text) + ":" + port;
  }
  if (::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) == nullptr) return "?";
  return "[" + std::string(text) + "]:" + port;
}

// Returns the port in host order. Another family gives 0, which describeEndpoint relies on, as it
// asks for the port before it looks at the family.
uint16_t portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

}  // namespace binder_host::transport
