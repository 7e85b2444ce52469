// ztchipsrvsat-service: serves the example chip service at a Unix socket, a TCP address (with
// mutual TLS), or both, until SIGINT or SIGTERM.
//
//   ztchipsrvsat-service [--socket PATH] [--mode OCTAL] [--quiet]
//   ztchipsrvsat-service --listen tcp:HOST:PORT --cert FILE --key FILE --ca FILE
//                        [--socket PATH] [--quiet]

#include <binder_host/recorder.h>
#include <binder_host/transport.h>
#include <pthread.h>
#include <sys/un.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "chip_service.h"
#include "network_flags.h"
#include "service_manual.h"
#include "socket_path.h"
#include "status_text.h"
#include "version_text.h"

namespace {

constexpr char kProgram[] = "ztchipsrvsat-service";

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--socket PATH] [--mode OCTAL] [--quiet]\n"
               "       %s --listen tcp:HOST:PORT --cert FILE --key FILE --ca FILE\n"
               "                            [--socket PATH] [--quiet]\n"
               "Serves the example chip service until SIGINT or SIGTERM, then removes the socket.\n"
               "  --socket PATH  where to listen (default %s)\n"
               "                 with --listen, there as well: it answers dump, which TCP\n"
               "                 cannot carry\n"
               "  --mode OCTAL   permissions of the socket file (default 0600: this user only)\n"
               "  --listen ADDR  a TCP address (tcp:127.0.0.1:7000, tcp:[::]:7000; port 0:\n"
               "                 any), with mutual TLS: clients need a certificate that --ca\n"
               "                 signs (or the one --peer-fingerprint names)\n"
               "  --quiet        do not log each request to stderr\n"
               "  --version      the package, interface and protocol versions; --help-man the "
               "man page\n"
               "%s",
               kProgram, kProgram, ztchip_example::defaultSocketPath().c_str(),
               ztchip_example::kNetworkFlagsHelp);
}

// Octal permission bits; the owner must keep read and write, or its own clients are locked out.
bool parseMode(const char* text, uint32_t* mode) {
  if (*text == '\0' || std::strlen(text) > 4) return false;
  uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '7') return false;
    value = value * 8 + static_cast<uint32_t>(*p - '0');
  }
  if (value > 0777 || (value & 0600) != 0600) return false;
  *mode = value;
  return true;
}

// What to do when serving at a TCP address fails, after the status in words.
std::string listenHint(binder_status_t status) {
  switch (status) {
    case STATUS_ALREADY_EXISTS:
      return " (the port is taken: choose another, or port 0 for any)";
    case STATUS_BAD_VALUE:
      return " (check the address, and that --cert, --key and --ca (or --peer-fingerprint) name"
             " readable PEM files of one key pair; plain TCP needs --insecure-plaintext and a"
             " loopback address)";
    case STATUS_PERMISSION_DENIED:
      return " (ports below 1024 need privileges)";
  }
  return "";
}

// What to do when serving fails, after the status in words.
std::string serveHint(binder_status_t status, const std::string& path) {
  constexpr size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;
  switch (status) {
    case STATUS_ALREADY_EXISTS:
      return " (a service already answers there: stop it, or choose another --socket)";
    case STATUS_BAD_VALUE:
      return path.size() > kMaxPath ? " (path too long: " + std::to_string(path.size()) +
                                          " bytes, and a Unix socket path holds at most " +
                                          std::to_string(kMaxPath) + ")"
                                    : " (something that is not a socket is there)";
    case STATUS_PERMISSION_DENIED:
      return " (this user may not create the socket in that directory)";
    case STATUS_NAME_NOT_FOUND:
      return " (does its directory exist?)";
  }
  return "";
}

// The recorder's figures for the dump (see binder_host/recorder.h); nothing while nothing records.
std::string recordingReport() {
  ABinderHost_RecordingFigures figures{};
  ABinderHost_getRecordingFigures(&figures);
  if (figures.destinations == 0) return "";
  const auto count = [](uint64_t n, const char* what) { return std::to_string(n) + " " + what; };
  std::string text = "recording: " + count(figures.droppedBehind, "records dropped") +
                     " because the recorder's queue was full\n";
  if ((figures.destinations & ABINDER_HOST_RECORDING_TO_FILE) != 0) {
    text += "  file: " + count(figures.fileRecords, "records written, ") +
            count(figures.fileFailedWrites, "failed writes (") +
            count(figures.fileDropped, "records dropped), ") +
            count(figures.fileRotations, "rotations") + "\n";
  }
  const auto reader = [&](const std::string& who, const ABinderHost_RecordingStreamFigures& s) {
    return "  " + who + ": " + count(s.records, "records, ") +
           count(s.dropped, "dropped (its budget was full), ") +
           count(s.waitingBytes, "bytes waiting") + "\n";
  };
  if ((figures.destinations & ABINDER_HOST_RECORDING_TO_FIFO) != 0) {
    text += reader("fifo", figures.fifo);
  }
  for (uint32_t i = 0; i < figures.monitorCount; ++i) {
    text += reader("monitor pid " + std::to_string(figures.monitors[i].pid), figures.monitors[i]);
  }
  return text;
}

// The host's figures for dump: what each server turned away, by reason, and the latest.
std::string refusalReport(const char* where, const ABinderHost_Server* server) {
  if (server == nullptr) return "";
  std::string counts;
  for (int32_t refusal = ABINDER_HOST_REFUSAL_NONE + 1; refusal < ABINDER_HOST_REFUSAL_KINDS;
       ++refusal) {
    if (const uint64_t n = ABinderHost_Server_refusals(server, refusal); n != 0) {
      counts += (counts.empty() ? "" : ", ") + std::string(ABinderHost_refusalName(refusal)) + " " +
                std::to_string(n);
    }
  }
  std::string text = std::string("refused at ") + where + ": " + (counts.empty() ? "none" : counts);
  char peer[128];
  if (const int32_t last = ABinderHost_Server_lastRefusal(server, peer, sizeof peer);
      last != ABINDER_HOST_REFUSAL_NONE) {
    text += std::string("; the latest ") + peer + " (" + ABinderHost_refusalName(last) + ")";
  }
  return text + "\n";
}

// The transport's reason of the failure just now, or else what to do about its status.
std::string failureWords(binder_status_t status, const std::string& hint) {
  const char* reason = ABinderHost_lastFailureReason(nullptr, nullptr);
  const std::string words =
      ztchip_example::statusName(status) + ": " + ztchip_example::statusWords(status);
  return *reason != '\0' ? words + ": " + reason : words + hint;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  printUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath;
  uint32_t mode = 0600;
  bool quiet = false;
  std::string listen;
  ztchip_example::NetworkFlags network;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string error;
    if (network.take(arg, argc, argv, &i, &error)) {
      if (!error.empty()) return usageError(error);
      continue;
    }
    if (arg == "--listen") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') return usageError("--listen needs an address");
      listen = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    } else if (arg == "--version" || arg == "--help-man") {
      const std::string text = arg == "--version" ? ztchip_example::versionText(kProgram)
                                                  : ztchip_example::serviceManPage();
      std::fputs(text.c_str(), stdout);
      return 0;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--socket" || arg == "--mode") {
      if (i + 1 == argc) return usageError(arg + " needs a value");
      const char* value = argv[++i];
      if (arg == "--socket") {
        if (*value == '\0') return usageError("--socket needs a path");
        socketPath = value;
      } else if (!parseMode(value, &mode)) {
        return usageError(std::string("bad --mode \"") + value +
                          "\": octal permissions that include 0600, such as 0660");
      }
    } else {
      return usageError("unknown argument \"" + arg + "\"");
    }
  }

  // Before anything is opened: a service that cannot serve as asked says so at once.
  if (const std::string problem = network.problemFor(listen, true); !problem.empty()) {
    return usageError(problem);
  }
  if (socketPath.empty() && listen.empty()) {
    std::string error;
    if (!ztchip_example::prepareDefaultSocketPath(true, &socketPath, &error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
      return 1;
    }
  }

  // SIGINT and SIGTERM are blocked before any thread starts, so every thread inherits the mask
  // and only the waiter below takes them: no handler runs while the server is being deleted.
  // They are reset first: a shell starts background jobs with SIGINT ignored, and an ignored
  // signal never reaches sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  // A write to a pipe or socket whose reader left must fail with EPIPE, not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ztchip_example::ChipService::Log log;
  if (!quiet) {
    log = [](const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); };
  }
  auto service = ndk::SharedRefBase::make<ztchip_example::ChipService>(log);
  // Set once each server exists; dump may come in on one before main has noted it.
  std::atomic<ABinderHost_Server*> tcpServer{nullptr};
  std::atomic<ABinderHost_Server*> unixServer{nullptr};
  std::string tcpWhere;
  service->setHostReport([&] {
    return recordingReport() + refusalReport(tcpWhere.c_str(), tcpServer.load()) +
           refusalReport(socketPath.c_str(), unixServer.load());
  });
  ndk::SpAIBinder root = service->asBinder();

  const auto stopServers = [&] {
    ABinderHost_Server_delete(unixServer.exchange(nullptr));
    ABinderHost_Server_delete(tcpServer.exchange(nullptr));
  };
  if (!listen.empty()) {
    const ABinderHost_NetworkOptions options = network.options();
    ABinderHost_Server* server = nullptr;
    if (binder_status_t status =
            ABinderHost_serveAddress(listen.c_str(), root.get(), &options, &server);
        status != STATUS_OK) {
      std::fprintf(stderr, "%s: cannot listen at %s: %s\n", kProgram, listen.c_str(),
                   failureWords(status, listenHint(status)).c_str());
      service->shutdown();
      return 1;
    }
    const uint16_t port = ABinderHost_Server_port(server);
    tcpWhere = port != 0 ? listen.substr(0, listen.rfind(':') + 1) + std::to_string(port) : listen;
    tcpServer = server;
  }
  if (!socketPath.empty()) {
    ABinderHost_Server* server = nullptr;
    if (binder_status_t status = ABinderHost_serve(socketPath.c_str(), root.get(), mode, &server);
        status != STATUS_OK) {
      std::fprintf(stderr, "%s: cannot serve at %s: %s\n", kProgram, socketPath.c_str(),
                   failureWords(status, serveHint(status, socketPath)).c_str());
      stopServers();
      service->shutdown();
      return 1;
    }
    unixServer = server;
  }
  if (tcpServer != nullptr) {
    std::fprintf(stderr, "%s: serving at %s%s\n", kProgram, tcpWhere.c_str(),
                 network.insecurePlaintext
                     ? " (plain TCP: anyone who reaches the port may call, unchecked)"
                     : "");
  }
  if (unixServer != nullptr)
    std::fprintf(stderr, "%s: serving at %s\n", kProgram, socketPath.c_str());
  // What a newcomer's first call runs into otherwise: a chip starts with its radio off.
  std::fprintf(stderr,
               "%s: the radio is off, as on a real chip: calls and SMS need `ztchipsrvsat-cli "
               "setPower 1 1 0` and `ztchipsrvsat-cli requestRegistration 2` first\n",
               kProgram);

  std::thread signalWaiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    ABinderHost_Server_stop(tcpServer.load());
    ABinderHost_Server_stop(unixServer.load());
  });
  ABinderHost_Server_wait(tcpServer.load());
  ABinderHost_Server_wait(unixServer.load());
  signalWaiter.join();
  // Ends every session and waits for their threads, so no death notice can reach the service
  // after this.
  stopServers();
  service->shutdown();
  std::fprintf(stderr, "%s: stopped\n", kProgram);
  return 0;
}
