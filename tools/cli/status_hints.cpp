#include "status_hints.h"

#include <binder_host/transport.h>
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

// The fix for a refusal: `byPeer` the service refused this client, else this client refused the
// service's certificate.
std::string refusalHint(int32_t refusal, bool byPeer) {
  switch (refusal) {
    case ABINDER_HOST_REFUSAL_BUSY:
      return "the service turns connections away while others hold its places for handshakes "
             "(many connections at once, or strangers holding them open); try again, and see "
             "the service's log and `dump`";
    case ABINDER_HOST_REFUSAL_SESSIONS_FULL:
    case ABINDER_HOST_REFUSAL_PEER_SHARE:
      return "the service serves as many clients as it takes (of this certificate, or in all); "
             "try again when one has gone";
    case ABINDER_HOST_REFUSAL_TOO_SLOW:
      return "the handshake took too long: is this machine or the service overloaded?";
    case ABINDER_HOST_REFUSAL_SPEAKS_TLS:
      return "the service speaks TLS: drop --insecure-plaintext and give --cert, --key and --ca";
    case ABINDER_HOST_REFUSAL_SPEAKS_PLAIN:
      return "the service runs with --insecure-plaintext: give this client --insecure-plaintext "
             "too (loopback only), or start the service with TLS";
    case ABINDER_HOST_REFUSAL_NO_CERTIFICATE:
      return "give this client --cert and --key: a certificate that the service's --ca signs";
    case ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER:
      return byPeer ? "this client's --cert must be signed by the CA the service trusts (its --ca)"
                    : "the service's certificate is not signed by this client's --ca: give the CA "
                      "that signed it, or pin it with --peer-fingerprint";
    case ABINDER_HOST_REFUSAL_EXPIRED:
    case ABINDER_HOST_REFUSAL_NOT_YET_VALID:
      return "a certificate holds only between its dates (openssl x509 -noout -dates -in FILE): "
             "make a new one (scripts/make-certificates.sh), or check both machines' clocks";
    case ABINDER_HOST_REFUSAL_WRONG_USAGE:
      return byPeer ? "this client's --cert is not made for a client (a service's?): give one with "
                      "extendedKeyUsage clientAuth, or none"
                    : "the service's certificate is not made for a service: it needs "
                      "extendedKeyUsage serverAuth, or none";
    case ABINDER_HOST_REFUSAL_NOT_END_ENTITY:
      return byPeer ? "this client's --cert is a CA's: give the certificate the CA issued to it"
                    : "the service presents a CA's certificate: it must present one the CA "
                      "issued to it";
    case ABINDER_HOST_REFUSAL_PIN_MISMATCH:
      return byPeer ? "the service pins another client's certificate (its --peer-fingerprint)"
                    : "--peer-fingerprint names another certificate than the service presents "
                      "(scripts/make-certificates.sh prints each one's)";
    case ABINDER_HOST_REFUSAL_NAME_MISMATCH:
      return "the service's certificate does not carry the host this client connects to: "
             "connect by a name or address it carries, or name the one it carries with "
             "--peer-name";
    case ABINDER_HOST_REFUSAL_BY_PEER:
    case ABINDER_HOST_REFUSAL_BAD_CERTIFICATE:
      return "the service's log says which check failed";
  }
  return "";
}

}  // namespace

std::string connectHint(binder_status_t status, const std::string& path) {
  int32_t refusal = ABINDER_HOST_REFUSAL_NONE;
  (void)ABinderHost_lastFailureReason(&refusal, nullptr);
  if (refusal != ABINDER_HOST_REFUSAL_NONE) return refusalHint(refusal, true);
  switch (status) {
    case STATUS_BAD_VALUE:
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

std::string connectFailureReason() {
  return ABinderHost_lastFailureReason(nullptr, nullptr);
}

std::string addressConnectHint(binder_status_t status) {
  int32_t refusal = ABINDER_HOST_REFUSAL_NONE;
  int byPeer = 0;
  const char* reason = ABinderHost_lastFailureReason(&refusal, &byPeer);
  if (refusal != ABINDER_HOST_REFUSAL_NONE) return refusalHint(refusal, byPeer != 0);
  // The reason names the option or file that is wrong.
  if (status == STATUS_BAD_VALUE && *reason != '\0') return "";
  switch (status) {
    case STATUS_NAME_NOT_FOUND:
      return "is ztchipsrvsat-service running with --listen at this address and port?";
    case STATUS_PERMISSION_DENIED:
      return "one side refused the other: the service's log says why";
    case STATUS_DEAD_OBJECT:
      return "the service closed the connection without a word: is it stopping? Its log says why";
    case STATUS_BAD_VALUE:
      return "check the address (tcp:HOST:PORT, an IPv6 host in brackets) and that --cert, --key "
             "and --ca name readable PEM files of one key pair";
    case STATUS_WOULD_BLOCK:
      return "the service has no room now; try again";
    case STATUS_TIMED_OUT:
      return "the service did not answer in time: is it stopped, or behind a firewall?";
  }
  return "";
}

std::string callHint(binder_status_t status, AIBinder* session) {
  switch (status) {
    case STATUS_DEAD_OBJECT: {
      const char* ended = session != nullptr ? ABinderHost_sessionEndReason(session) : nullptr;
      if (ended != nullptr) {
        return std::string("the session with the service ended: ") + ended +
               "; the service's log tells more";
      }
      return "the service went away (stopped or crashed); its log tells why";
    }
    case STATUS_TIMED_OUT:
      return "the service did not answer in time: is it stopped or overloaded?";
    case STATUS_WOULD_BLOCK:
      return "the service had no room for another connection of this client: it is busy; try "
             "again";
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
