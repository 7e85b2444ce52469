// The other process of the transport tests. Modes:
//   serve-fd                     serves the test service on descriptor 100 until the peer leaves
//   serve-path PATH              serves the test service at PATH until SIGTERM
//   hold-callback PATH           registers a callback with the service at PATH (which links to its
//                                death and keeps it), prints "ready", then waits to be killed
//   load-client PATH ID CALLS    makes CALLS mixed calls and checks every answer; exit 0 if all
//                                were right
//   hold-sessions PATH N         connects N times to the service at PATH, prints "accepted A
//                                refused R" (refused: STATUS_WOULD_BLOCK), then waits to be killed
//   silent-flood PATH N MS       keeps N connections to PATH that never say hello for MS ms,
//                                reopening each one the server closes; prints "reopened K"
//   impostor PATH                listens at PATH without speaking the protocol, prints "ready",
//                                then "got N" for the bytes its first client sent before leaving
//   as-user UID MODE ARGS...     runs MODE as user UID (started as root), e.g. as an impostor
// SIGPIPE keeps its default: a transport that raised it would end the helper, and tests see that.
#include <binder_host/transport.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_service.h"

using namespace transport_test;

namespace {

ABinderHost_Server* gServer = nullptr;

void onTerm(int) {
  ABinderHost_Server_stop(gServer);
}

int fail(const char* what, int status) {
  std::fprintf(stderr, "helper: %s: %d\n", what, status);
  return 1;
}

int serveFd() {
  AIBinder* service = newService();
  const binder_status_t s = ABinderHost_serveSocketPair(ChildProcess::kPassedFd, service);
  AIBinder_decStrong(service);
  return s == STATUS_OK ? 0 : fail("serveSocketPair", s);
}

int servePath(const char* path) {
  // A SIGTERM that comes before the server exists waits until it does; the server's threads
  // inherit the blocked mask, so the signal reaches this thread.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onTerm;
  sigaction(SIGTERM, &sa, nullptr);
  AIBinder* service = newService();
  const binder_status_t s = ABinderHost_serve(path, service, 0, &gServer);
  AIBinder_decStrong(service);
  if (s != STATUS_OK) return fail("serve", s);
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  ABinderHost_Server_wait(gServer);
  ABinderHost_Server_delete(gServer);
  return 0;
}

int holdCallback(const char* path) {
  AIBinder* service = nullptr;
  if (auto s = ABinderHost_connect(path, &service); s != STATUS_OK) return fail("connect", s);
  if (!AIBinder_associateClass(service, serviceClass())) return fail("associateClass", 0);
  AIBinder* callback = newCallback(std::make_shared<CallbackState>());
  int32_t linked = -1;
  auto s = callInt(
      service, kLinkDeath, [&](AParcel* p) { return AParcel_writeStrongBinder(p, callback); },
      &linked);
  if (s != STATUS_OK || linked != STATUS_OK) return fail("linkDeath", s != STATUS_OK ? s : linked);
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) pause();
}

int loadClient(const char* path, int32_t id, int32_t calls) {
  AIBinder* service = nullptr;
  if (auto s = ABinderHost_connect(path, &service); s != STATUS_OK) return fail("connect", s);
  if (!AIBinder_associateClass(service, serviceClass())) return fail("associateClass", 0);
  auto state = std::make_shared<CallbackState>();
  AIBinder* callback = newCallback(state);
  std::vector<int32_t> sent;
  for (int32_t i = 0; i < calls; ++i) {
    switch (i % 4) {
      case 0: {
        const std::string text = "client " + std::to_string(id) + " call " + std::to_string(i);
        std::string back;
        if (auto s = echo(service, text, &back); s != STATUS_OK || back != text) {
          return fail("echo", s);
        }
        break;
      }
      case 1:
        if (auto s = record(service, id, i); s != STATUS_OK) return fail("record", s);
        sent.push_back(i);
        break;
      case 2: {
        int32_t depth = -1;
        auto s = callInt(
            service, kCallBack,
            [&](AParcel* p) {
              if (auto w = AParcel_writeStrongBinder(p, callback); w != STATUS_OK) return w;
              return AParcel_writeInt32(p, 3);
            },
            &depth);
        if (s != STATUS_OK || depth != 3) return fail("nested", s != STATUS_OK ? s : depth);
        break;
      }
      default: {
        int32_t pid = 0;
        if (auto s = callInt(service, kCaller, nullptr, &pid); s != STATUS_OK || pid != getpid()) {
          return fail("caller", s);
        }
        break;
      }
    }
  }
  // One-way calls run in order on the service's reader; two-way ones may overtake them, so
  // wait (bounded) until all have arrived, then compare the whole sequence.
  std::vector<int32_t> recorded;
  for (int attempt = 0; attempt < 4000; ++attempt) {
    recorded.clear();
    auto s = transact(
        service, kGetRecorded, [&](AParcel* p) { return AParcel_writeInt32(p, id); },
        [&](const AParcel* p) { return readInt32s(p, &recorded); });
    if (s != STATUS_OK) return fail("getRecorded", s);
    if (recorded.size() >= sent.size()) break;
    usleep(5000);
  }
  if (recorded != sent) return fail("recorded sequence differs, size", int(recorded.size()));
  AIBinder_decStrong(callback);
  if (auto s = ABinderHost_disconnect(service); s != STATUS_OK) return fail("disconnect", s);
  AIBinder_decStrong(service);
  return 0;
}

int holdSessions(const char* path, int count) {
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    AIBinder* service = nullptr;
    const binder_status_t s = ABinderHost_connect(path, &service);
    if (s == STATUS_OK) {
      ++accepted;  // held until the process ends
    } else if (s == STATUS_WOULD_BLOCK) {
      ++refused;
    } else {
      return fail("connect", s);
    }
  }
  std::printf("accepted %d refused %d\n", accepted, refused);
  std::fflush(stdout);
  while (true) pause();
}

int connectSilently(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

int silentFlood(const char* path, int count, int ms) {
  std::vector<pollfd> peers;
  for (int i = 0; i < count; ++i) peers.push_back({connectSilently(path), POLLIN, 0});
  long reopened = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (poll(peers.data(), peers.size(), 50) <= 0) continue;
    for (pollfd& peer : peers) {
      if (peer.revents == 0) continue;
      char buffer[256];
      const ssize_t n = read(peer.fd, buffer, sizeof buffer);  // a refusal, then the end
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      close(peer.fd);
      peer.fd = connectSilently(path);
      ++reopened;
    }
  }
  std::printf("reopened %ld\n", reopened);
  std::fflush(stdout);
  return 0;
}

int impostor(const char* path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 8) != 0) {
    return fail("listen", errno);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int client = accept(listener, nullptr, nullptr);
  if (client < 0) return fail("accept", errno);
  size_t got = 0;
  char buffer[4096];
  for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) got += static_cast<size_t>(n);
  std::printf("got %zu\n", got);
  std::fflush(stdout);
  unlink(path);
  return 0;
}

// Leaves root for good: supplementary groups, group, then user.
bool becomeUser(uid_t uid) {
  const gid_t gid = static_cast<gid_t>(uid);
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && getuid() == uid &&
         geteuid() == uid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "as-user") == 0) {
    if (!becomeUser(static_cast<uid_t>(std::atol(argv[2])))) return fail("as-user", errno);
    argv += 2;
    argc -= 2;
  }
  if (argc >= 2 && std::strcmp(argv[1], "serve-fd") == 0) return serveFd();
  if (argc >= 3 && std::strcmp(argv[1], "serve-path") == 0) return servePath(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "hold-callback") == 0) return holdCallback(argv[2]);
  if (argc >= 5 && std::strcmp(argv[1], "load-client") == 0) {
    return loadClient(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc >= 3 && std::strcmp(argv[1], "impostor") == 0) return impostor(argv[2]);
  if (argc >= 5 && std::strcmp(argv[1], "silent-flood") == 0) {
    return silentFlood(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "hold-sessions") == 0) {
    return holdSessions(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr,
               "usage: %s [as-user UID] serve-fd | serve-path PATH | hold-callback PATH | "
               "load-client PATH ID CALLS | hold-sessions PATH N | impostor PATH | "
               "silent-flood PATH N MS\n",
               argv[0]);
  return 2;
}
