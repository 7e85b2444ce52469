/*
 * Starts a helper program with chosen descriptors and owns its pid until it has been reaped. A pid
 * of -1 marks an object with no child, which is how a failed spawn, a moved-from object and a
 * finished wait all look, so kill and wait do nothing on them. Assignment and destruction kill and
 * reap a child still held. Two free functions decode a wait status and read thread states from
 * /proc.
 */
#include "child_process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace transport_test {

ChildProcess ChildProcess::spawn(const std::vector<std::string>& args, int passFd, int stdoutFd,
                                 const char* program) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of all, which must stay unchanged until the spawn below
  // has returned.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, kPassedFd);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  ChildProcess child;
  if (posix_spawn(&child.pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    // The pid is unspecified after a failed spawn, so it is set back to mark the object empty.
    child.pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (valid()) {
      kill(SIGKILL);
      wait();
    }
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (valid()) {
    kill(SIGKILL);
    wait();
  }
}

void ChildProcess::kill(int signal) {
  if (valid()) ::kill(pid_, signal);
}

int ChildProcess::wait(int timeoutMs) {
  if (!valid()) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // Zero means the child still runs, and an interrupted call is retried. Any other error also
    // gives up the pid, as there is nothing left to reap.
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      pid_ = -1;
      return r == -1 ? -1 : status;
    }
    // On timeout the pid is kept, so the caller can kill the child and wait again.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int exitCode(int status) {
  // The sign test comes first because wait reports failure as -1, which is no real status to
  // decode.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isStopped(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(dir.c_str());
  if (tasks == nullptr) return false;
  bool stopped = true;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(dir + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    // In "12 (a b) T" the last parenthesis is at index 7 and the state at index 9. A thread that
    // ended meanwhile gives an empty line and counts as not stopped.
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') {
      stopped = false;
    }
  }
  ::closedir(tasks);
  return stopped;
}

}  // namespace transport_test
