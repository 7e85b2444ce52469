/*
 * Works out the default socket path from the environment and the effective uid, and checks that
 * the directory holding it is under this user's control. defaultSocketPath() only computes the
 * path; prepareDefaultSocketPath() computes the same one, makes the directory if asked to and
 * where needed, then has isPrivate() judge it. Two further functions convert between a uid and a
 * user's name, one of them also wording the refusals.
 */
#include "socket_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ztchip_example {
namespace {

constexpr char kSocketName[] = "ztchipsrvsat.sock";

// Only an absolute directory counts: a relative one would name a different socket for a client
// started from another working directory.
const char* absoluteDirectory(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Must agree with socketDirectory(): when true, the socket goes straight into XDG_RUNTIME_DIR,
// which is never created here.
bool inRuntimeDirectory() {
  return absoluteDirectory("XDG_RUNTIME_DIR") != nullptr;
}

// With neither variable usable and effective uid 1000 this gives "/tmp/ztchipsrvsat-1000"; the uid
// keeps users apart in a shared directory.
std::string socketDirectory() {
  if (const char* runtimeDir = absoluteDirectory("XDG_RUNTIME_DIR")) return runtimeDir;
  const char* tmp = absoluteDirectory("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/ztchipsrvsat-" + std::to_string(geteuid());
}

// The mask drops the file type bits, so 040755 becomes "0755".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "/tmp/ztchipsrvsat-1000" gives "/tmp", and "/run" gives "/" where a plain substr would give an
// empty string.
std::string parentOf(const std::string& directory) {
  const size_t slash = directory.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : directory.substr(0, slash);
}

// Whether `directory` is a place that only this user can change; the reason in *error if not.
bool isPrivate(const std::string& directory, std::string* error) {
  struct stat st {};
  // lstat() does not follow a symbolic link, so a link to a directory is seen as a link and
  // refused below.
  if (::lstat(directory.c_str(), &st) != 0) {
    *error = "cannot use " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "refusing " + directory + " for the socket: it is not a directory" +
             (S_ISLNK(st.st_mode) ? " but a symbolic link" : "") +
             "; remove it, or choose a path with --socket";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = "refusing " + directory + " for the socket: it belongs to " + describeUser(st.st_uid) +
             ", not to " + describeUser(::geteuid()) +
             ", who could take the service's place; remove it, or choose a path with --socket";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = "refusing " + directory + " for the socket: others may write to it (mode " +
             octal(st.st_mode) + "); make it 0700, or choose a path with --socket";
    return false;
  }
  // In a parent that others may write to, only the sticky bit stops them renaming ours away.
  const std::string parent = parentOf(directory);
  // From here st describes the parent. A /tmp of mode 1777 passes thanks to its sticky bit; mode
  // 0777 is refused.
  if (::lstat(parent.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
      (st.st_mode & S_ISVTX) == 0) {
    *error = "refusing " + directory + " for the socket: others may write to " + parent +
             " (mode " + octal(st.st_mode) + ", no sticky bit) and replace it; choose a path " +
             "with --socket";
    return false;
  }
  return true;
}

}  // namespace

std::string defaultSocketPath() {
  return socketDirectory() + "/" + kSocketName;
}

bool prepareDefaultSocketPath(bool create, std::string* path, std::string* error) {
  const std::string directory = socketDirectory();
  *path = directory + "/" + kSocketName;
  // An existing directory is no error here, since a restarted service finds its old one;
  // isPrivate() still has to accept it.
  if (create && !inRuntimeDirectory() && ::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // A client needs nothing from a directory that is not there: it finds no service.
  if (!create && ::lstat(directory.c_str(), &st) != 0 && errno == ENOENT) return true;
  return isPrivate(directory, error);
}

std::string describeUser(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const std::string number = "uid " + std::to_string(uid);
  // A uid without an entry also returns 0 but leaves found null, and then the bare number is used.
  // Uid 0 typically reads "root (uid 0)".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (" + number + ")";
  }
  return number;
}

std::optional<uid_t> lookUpUser(const std::string& nameOrUid) {
  if (nameOrUid.empty()) return std::nullopt;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // Names are tried first, so an account whose name is all digits wins over the uid of that
  // number.
  if (::getpwnam_r(nameOrUid.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_uid;
  }
  // At most ten digits are let through, enough for a 32-bit uid, so std::stoull() can neither
  // throw nor overflow.
  if (nameOrUid.find_first_not_of("0123456789") != std::string::npos || nameOrUid.size() > 10) {
    return std::nullopt;
  }
  const unsigned long long uid = std::stoull(nameOrUid);
  // (uid_t)-1 is refused along with anything larger, as it stands for "no user"; with a 32-bit
  // uid_t, 4294967294 is the highest accepted.
  if (uid >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return std::nullopt;
  return static_cast<uid_t>(uid);
}

}  // namespace ztchip_example
