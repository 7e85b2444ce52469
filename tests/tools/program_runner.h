// Runs the example programs as a user would, as child processes with their output in files, and
// never waits without a bound: a child still running at its deadline is killed.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ztchip_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A fresh directory under /tmp, removed with what is in it.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/ztchip-tools-test.XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    if (path_.empty()) return;
    nftw(
        path_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 8,
        FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Polls `condition` every 10 ms until it holds or `timeout` passes.
template <class Condition>
bool eventually(Condition condition, Clock::duration timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct Environment {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
  std::string stdinPath;      // "" keeps the test's own stdin
  std::optional<uid_t> user;  // run as this user (and its uid as group); needs root
};

class Child {
 public:
  // Starts `argv` with stdout and stderr going to <outputPrefix>.out and .err.
  Child(std::vector<std::string> argv, const std::string& outputPrefix,
        const Environment& environment = {})
      : outPath_(outputPrefix + ".out"), errPath_(outputPrefix + ".err") {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (!environment.stdinPath.empty()) {
        const int in = open(environment.stdinPath.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(126);
      }
      if (environment.user && (setgroups(0, nullptr) != 0 || setgid(*environment.user) != 0 ||
                               setuid(*environment.user) != 0))
        _exit(126);
      for (const auto& [name, value] : environment.set) setenv(name.c_str(), value.c_str(), 1);
      for (const std::string& name : environment.unset) unsetenv(name.c_str());
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  void signal(int number) const {
    if (running()) kill(pid_, number);
  }

  // The raw wait status once the child ended within `timeout`; nullopt (child killed) otherwise.
  // Once it has ended, its status again.
  std::optional<int> wait(Clock::duration timeout = 30s) {
    if (status_) return status_;
    const bool ended = eventually(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          status_ = status;
          return true;
        },
        timeout);
    if (!ended) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = status;
      return std::nullopt;
    }
    return status_;
  }
  // The exit code, or -1 when it did not exit normally within `timeout`.
  int exitCode(Clock::duration timeout = 30s) {
    const std::optional<int> status = wait(timeout);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  std::string out() const { return readFile(outPath_); }
  std::string err() const { return readFile(errPath_); }

 private:
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs a program to its end (at most `timeout`).
inline Result run(const std::vector<std::string>& argv, const std::string& outputPrefix,
                  Clock::duration timeout = 30s, const Environment& environment = {}) {
  Child child(argv, outputPrefix, environment);
  const int code = child.exitCode(timeout);
  return {code, child.out(), child.err()};
}

}  // namespace ztchip_test
