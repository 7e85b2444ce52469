// Starting transport_test_helper (fork+exec through posix_spawn, which is safe in a threaded
// test process) and reaping it with bounded waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace transport_test {

// Polls `done` until it holds or `timeoutMs` passes.
template <typename F>
bool eventually(F done, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  // Runs `program` (by default transport_test_helper) with `args`; `passFd` (if >= 0) becomes
  // descriptor kPassedFd in the child, `stdoutFd` (if >= 0) its standard output.
  static ChildProcess spawn(const std::vector<std::string>& args, int passFd = -1,
                            int stdoutFd = -1, const char* program = TRANSPORT_TEST_HELPER);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child that is still running

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  void kill(int signal);
  // Waits up to `timeoutMs` for the exit; the exit status as from waitpid, or -1 on timeout.
  int wait(int timeoutMs = 60000);

  static constexpr int kPassedFd = 100;

 private:
  pid_t pid_ = -1;
};

// Exit code of a wait() status, or -1 when the child did not exit normally.
int exitCode(int status);

// Whether every thread of process `pid` has stopped (SIGSTOP takes effect asynchronously).
bool isStopped(pid_t pid);

}  // namespace transport_test
