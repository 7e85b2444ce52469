/*
 * Turns a failed binder status or a response error into a line of advice. The same status gets its
 * own wording for a Unix socket, a TCP address and a running call, because its likely cause
 * differs in each. For a Unix socket, refused permission and a missing name are also checked
 * against the file system, which describes the path when the hint is made rather than when the
 * connect failed. Response errors go through the method guide's tables instead. The functions
 * share no state, and an empty string means there is nothing to add.
 */
#include "status_hints.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "chip_conventions.h"
#include "method_guide.h"
#include "socket_path.h"

namespace ztchip_cli {
namespace {

// One byte of sun_path is kept for the terminating NUL: with Linux's 108 bytes, a path of 107
// passes and one of 108 is reported as too long.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 1;

std::string userName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  // An account without a passwd entry is shown by number, such as "uid 1234". The name is copied
  // because getpwuid may reuse its storage on the next call.
  return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? std::string(entry->gr_name) : "gid " + std::to_string(gid);
}

std::string octal(mode_t mode) {
  // The mask leaves at most four octal digits, so they fit with the NUL; a socket's st_mode of
  // 0140660 loses its file type bits and prints as 0660.
  char text[8];
  std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string permissionHint(const std::string& path) {
  struct stat info;
  // lstat needs search permission on the directories but none on the socket itself, so a failure
  // here points at the way to it.
  if (lstat(path.c_str(), &info) != 0) {
    return "a directory on the way to " + path + " is closed to this user";
  }
  return "the socket belongs to " + userName(info.st_uid) + " (group " + groupName(info.st_gid) +
         ") with mode " + octal(info.st_mode) +
         "; the service lets others in only when started with a wider --mode (--mode 0660 for "
         "its group, then add this user to that group), or run this as " +
         userName(info.st_uid);
}

std::string notFoundHint(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    const std::string fallback = ztchip_example::defaultSocketPath();
    return "nothing at " + path +
           ": is ztchipsrvsat-service running, and with this --socket? (its default is " +
           fallback + ", which depends on $XDG_RUNTIME_DIR and the user)";
  }
  // The path exists from here on, which leaves two cases: something other than a socket, or a
  // socket on which nobody listens.
  if (!S_ISSOCK(info.st_mode)) return path + " is not a socket";
  return "a socket is there but no service accepts on it (a killed service leaves its socket "
         "behind): start ztchipsrvsat-service again";
}

}  // namespace

std::string connectHint(binder_status_t status, const std::string& path) {
  switch (status) {
    case STATUS_BAD_VALUE:
      // Only the length can be checked from here, so a bad value with a shorter path gets no hint.
      if (path.size() > kMaxSocketPath) {
        return "path too long: " + std::to_string(path.size()) +
               " bytes, and a Unix socket path holds at most " + std::to_string(kMaxSocketPath) +
               "; choose a shorter --socket";
      }
      return "";
    case STATUS_PERMISSION_DENIED:
      return permissionHint(path);
    case STATUS_NAME_NOT_FOUND:
      return notFoundHint(path);
    case STATUS_BAD_TYPE:
      return "what answers there is not a chip service";
    case STATUS_WOULD_BLOCK:
      return "the service serves as many clients as it takes; try again when one has gone";
    case STATUS_TIMED_OUT:
      return "the service did not complete the handshake: is it stopped (kill -CONT resumes it) "
             "or overloaded?";
    case STATUS_DEAD_OBJECT:
      return "the service went away while connecting: is it stopping?";
  }
  return "";
}

std::string addressConnectHint(binder_status_t status) {
  switch (status) {
    case STATUS_NAME_NOT_FOUND:
      return "is ztchipsrvsat-service running with --listen at this address and port?";
    case STATUS_PERMISSION_DENIED:
      return "one side refused the other's certificate: the service's must be signed by --ca (or "
             "be the one --peer-fingerprint names) and carry the address's host (or --peer-name); "
             "this client's --cert must be signed by the CA the service trusts";
    case STATUS_DEAD_OBJECT:
      return "the service closed the connection: does it speak TLS while this client has "
             "--insecure-plaintext, or the other way round?";
    case STATUS_BAD_VALUE:
      return "check the address (tcp:HOST:PORT, an IPv6 host in brackets) and that --cert, --key "
             "and --ca name readable PEM files";
    case STATUS_TIMED_OUT:
      return "the service did not answer in time: is it stopped, or behind a firewall?";
  }
  return "";
}

std::string callHint(binder_status_t status) {
  switch (status) {
    case STATUS_DEAD_OBJECT:
      return "the service went away (stopped or crashed); its log tells why";
    case STATUS_TIMED_OUT:
      return "the service did not answer in time: is it stopped or overloaded?";
    case STATUS_UNKNOWN_TRANSACTION:
      return "the service does not know this method: `version` and `hash` tell which interface "
             "it serves";
    case STATUS_FAILED_TRANSACTION:
      return "a transaction carries at most 1 MiB";
  }
  return "";
}

std::string responseErrorHint(const std::string& method, int32_t error) {
  const ztchip_example::MethodGuide* guide =
      ztchip_example::findMethodGuide("IZtChipSrvSat", method.c_str());
  const char* cause = guide != nullptr ? ztchip_example::errorCause(*guide, error) : nullptr;
  const ztchip_example::ResponseErrorNote* note = ztchip_example::findResponseError(error);
  // The method's own cause wins over the general meaning. With cause A, meaning M and remedy R the
  // hint is "A; R"; without a guide entry it is "M; R"; with neither a cause nor a note it starts
  // empty.
  std::string hint = cause != nullptr ? cause : note != nullptr ? note->meaning : "";
  const std::string remedy =
      error == ztchip_example::kErrorInvalidArgument
          ? "`ztchipsrvsat-cli help " + method + "` tells what each argument accepts"
      : note != nullptr ? note->remedy
                        : "";
  // The separator is added only between two texts, so a remedy alone does not begin with "; ".
  if (!remedy.empty()) hint += (hint.empty() ? "" : "; ") + remedy;
  return hint;
}

}  // namespace ztchip_cli
