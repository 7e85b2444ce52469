// The network tests' service: ztchipsrvsat-service listening on loopback TCP with mutual TLS (or
// plain TCP) and, for dump, on a Unix socket; the certificates it and its clients use; and the
// command-line client over either link. Each a real process.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "program_runner.h"
#include "service_fixture.h"
#include "test_pki.h"

namespace ztchip_test {

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(pki_.ok());
    ca_ = pki_.makeCa("test-ca");
    server_ = pki_.issue(ca_, "chip-service", {"IP:127.0.0.1"}, -1, 30, {false, "serverAuth"});
    client_ = pki_.issue(ca_, "chip-client", {"DNS:client"}, -1, 30, {false, "clientAuth"});
    socket_ = dir_.path() + "/chip.sock";
  }

  void TearDown() override {
    if (service_ == nullptr || !service_->running()) return;
    service_->signal(SIGTERM);
    EXPECT_EQ(service_->exitCode(), 0) << service_->err();
  }

  // The service's TLS options, which `extra` adds to (or with "--insecure-plaintext" replaces).
  std::vector<std::string> serviceTls() const {
    return {"--cert", server_.certificate, "--key", server_.key, "--ca", ca_.certificate};
  }
  // Starts the service on a free port and the test's socket, and waits until it serves both.
  void startService(std::vector<std::string> options, const Environment& environment = {}) {
    std::vector<std::string> args = {kService, "--listen", "tcp:127.0.0.1:0", "--socket", socket_};
    args.insert(args.end(), options.begin(), options.end());
    service_ = std::make_unique<Child>(args, output("service"), environment);
    const std::string prefix = "serving at tcp:127.0.0.1:";
    ASSERT_TRUE(eventually([&] {
      return contains(service_->err(), prefix) &&
             contains(service_->err(), "serving at " + socket_);
    })) << service_->err();
    const std::string err = service_->err();
    address_ =
        "tcp:127.0.0.1:" + std::to_string(std::stoi(err.substr(err.find(prefix) + prefix.size())));
  }

  // The client's options for the service's TCP address, with `identity`'s certificate.
  std::vector<std::string> tls(const transport_test::Identity& identity) const {
    return {"--connect", address_,     "--cert", identity.certificate,
            "--key",     identity.key, "--ca",   ca_.certificate};
  }
  std::vector<std::string> tls() const { return tls(client_); }
  std::vector<std::string> local() const { return {"--socket", socket_}; }

  Result cli(const std::vector<std::string>& link, std::vector<std::string> args) {
    args.insert(args.begin(), link.begin(), link.end());
    args.insert(args.begin(), kCli);
    return run(args, output("cli"), 60s);
  }
  std::unique_ptr<Child> startCli(const std::vector<std::string>& link,
                                  std::vector<std::string> args) {
    args.insert(args.begin(), link.begin(), link.end());
    args.insert(args.begin(), kCli);
    return std::make_unique<Child>(args, output("cli"));
  }
  std::string dump() { return cli(local(), {"dump"}).out; }

  std::string output(const std::string& name) {
    return dir_.path() + "/" + name + std::to_string(++outputs_);
  }

  TempDir dir_;
  transport_test::TestPki pki_;
  transport_test::Identity ca_;
  transport_test::Identity server_;
  transport_test::Identity client_;
  std::string socket_;
  std::string address_;
  std::unique_ptr<Child> service_;
  int outputs_ = 0;
};

}  // namespace ztchip_test
