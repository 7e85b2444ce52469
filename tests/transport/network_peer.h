// A service process listening on a TCP address for the network tests (`listen` mode of the e2e
// helper), with the certificates both sides use.
#pragma once

#include <binder_host/transport.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_pki.h"
#include "transport/unique_fd.h"

namespace transport_test {

// One CA, a server certificate for 127.0.0.1, ::1 and localhost, and a client certificate.
struct TestCredentials {
  TestPki pki;
  Identity ca;
  Identity server;
  Identity client;
  TestCredentials();

  // Options of a client that trusts `ca` and presents `client`.
  ABinderHost_NetworkOptions clientOptions() const;
  // The helper's arguments for a server that trusts `ca` and presents `server`.
  std::vector<std::string> serverArgs() const;
};

class ListeningService {
 public:
  // Starts `program listen ADDRESS ARGS...` and waits (bounded) for its port; false on failure.
  bool start(const char* program, const std::string& address, const std::vector<std::string>& args);
  uint16_t port() const { return port_; }
  // `tcp:HOST:PORT` of the service, with the host of the address it listens on.
  std::string address() const { return address_; }
  ChildProcess& child() { return child_; }
  // Lets the service end (its control descriptor closes); the exit status as ChildProcess::wait.
  int finish();

 private:
  ChildProcess child_;
  binder_host::transport::UniqueFd control_;
  uint16_t port_ = 0;
  std::string address_;
};

}  // namespace transport_test
