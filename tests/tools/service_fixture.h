// The programs' tests: where the programs are, and a service on a fresh socket for each test.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "program_runner.h"

namespace ztchip_test {

inline const std::string kService = ZTCHIP_SERVICE_PROGRAM;
inline const std::string kCli = ZTCHIP_CLI_PROGRAM;
inline const std::string kDemo = ZTCHIP_DEMO_PROGRAM;

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

// A service on a fresh socket for each test, stopped (and checked) at the end.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    socket_ = dir_.path() + "/chip.sock";
    service_ = startService({"--socket", socket_});
  }

  void TearDown() override {
    if (service_ == nullptr || !service_->running()) return;
    service_->signal(SIGTERM);
    EXPECT_EQ(service_->exitCode(), 0) << service_->err();
  }

  std::unique_ptr<Child> startService(std::vector<std::string> args,
                                      const Environment& environment = {}) {
    args.insert(args.begin(), kService);
    auto child = std::make_unique<Child>(args, output("service"), environment);
    // The service says so once it accepts connections.
    const bool serving = eventually([&] { return contains(child->err(), "serving at"); });
    EXPECT_TRUE(serving) << child->err();
    return child;
  }

  std::string output(const std::string& name) {
    return dir_.path() + "/" + name + std::to_string(++outputs_);
  }

  // The client against this test's service.
  Result cli(std::vector<std::string> args, const Environment& environment = {}) {
    args.insert(args.begin(), {kCli, "--socket", socket_});
    return run(args, output("cli"), 30s, environment);
  }

  std::unique_ptr<Child> startCli(std::vector<std::string> args) {
    args.insert(args.begin(), {kCli, "--socket", socket_});
    return std::make_unique<Child>(args, output("cli"));
  }

  TempDir dir_;
  std::string socket_;
  std::unique_ptr<Child> service_;
  int outputs_ = 0;
};

}  // namespace ztchip_test
