// The listening service process and the test credentials.
#include "network_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace transport_test {

// Issues certificates from one test authority and runs a service in a child process that listens
// on TCP. The service prints its port as a line on a pipe, and the control socket held here keeps
// it running. Port and address are meaningful only after start succeeds, and finish comes last.
TestCredentials::TestCredentials() {
  ca = pki.makeCa("test-ca");
  server = pki.issue(ca, "server", {"IP:127.0.0.1", "IP:::1", "DNS:localhost"});
  client = pki.issue(ca, "client", {"DNS:client"});
}

// The options borrow the path strings, so these credentials must outlive them.
ABinderHost_NetworkOptions TestCredentials::clientOptions() const {
  ABinderHost_NetworkOptions o{};
  o.certificateFile = client.certificate.c_str();
  o.privateKeyFile = client.key.c_str();
  o.caFile = ca.certificate.c_str();
  return o;
}

std::vector<std::string> TestCredentials::serverArgs() const {
  return {"--cert", server.certificate, "--key", server.key, "--ca", ca.certificate};
}

bool ListeningService::start(const char* program, const std::string& address,
                             const std::vector<std::string>& args) {
  int control[2];
  int out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(control[0]);
    ::close(control[1]);
    return false;
  }
  std::vector<std::string> all{"listen", address};
  all.insert(all.end(), args.begin(), args.end());
  child_ = ChildProcess::spawn(all, control[1], out[1], program);
  ::close(control[1]);
  ::close(out[1]);
  control_.reset(control[0]);
  binder_host::transport::UniqueFd output(out[0]);
  if (!child_.valid()) return false;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    // The 20 seconds limit each wait for output, not the whole line.
    pollfd p{output.get(), POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    char buffer[32];
    const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    line.append(buffer, static_cast<size_t>(n));
  }
  port_ = static_cast<uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
  if (port_ == 0) return false;
  // The last colon precedes the port even with an IPv6 host: tcp:[::1]:0 and port 40123 give
  // tcp:[::1]:40123.
  const size_t colon = address.rfind(':');
  address_ = address.substr(0, colon + 1) + std::to_string(port_);
  return true;
}

int ListeningService::finish() {
  // Closing comes first, since the service runs until then and the wait would not return.
  control_.reset();
  return child_.wait();
}

}  // namespace transport_test
