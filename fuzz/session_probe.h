// The object that the session fuzzers' runtime side serves (a raw AIBinder_Class, so that the
// fuzzers need only the runtime), and what the process must look like again after each input:
// the same descriptors open, every probe object but the root gone, the root's count unchanged.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <binder_host/testing.h>
#include <binder_host/transport.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_expect.h"

namespace ztchip_fuzz::session {

constexpr const char* kProbeDescriptor = "ztchip.fuzz.ISessionProbe";

// The probe's methods.
enum ProbeCode : transaction_code_t {
  kProbeEcho = FIRST_CALL_TRANSACTION,  // byte[] in, the same byte[] out
  kProbeGiveBinder,                     // a new probe object out
  kProbeKeep,                           // a binder in, kept (and linked to death) until cleared
  kProbeCallBack,                       // a binder in, called two-way (kProbeEcho) once
  kProbeCallBackOneway,                 // a binder in, called one-way (kProbeEcho) once
  kProbePingBack,                       // a binder in, pinged
};

// Bounds every call a probe makes: a peer that never answers costs this much, once.
constexpr uint32_t kProbeCallTimeoutMs = 2000;

class Probe {
 public:
  static Probe& get() {
    static Probe* probe = new Probe;  // for the whole process
    return *probe;
  }

  const AIBinder_Class* clazz() const { return clazz_; }
  AIBinder* root() const { return root_; }
  // Probe objects alive, the root included.
  int live() const { return liveCount().load(); }
  int deaths() const { return deaths_.load(); }
  // Calls of the probes that ran out of time: the runtime then drops the channel of the call, so
  // a peer that answered too slowly (a loaded machine) sees it closed.
  int timeouts() const { return timeouts_.load(); }
  void noteCall(binder_status_t status) {
    if (status == STATUS_TIMED_OUT) ++timeouts_;
  }

  // A new probe object with one strong reference.
  AIBinder* make() { return AIBinder_new(clazz_, nullptr); }

  // Lets go of what the probes kept for the input.
  void clearKept() {
    std::vector<AIBinder*> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(kept_);
    }
    for (AIBinder* binder : kept) {
      (void)AIBinder_unlinkToDeath(binder, recipient_, this);
      AIBinder_decStrong(binder);
    }
  }

  // The request of a probe method: its interface token.
  std::vector<uint8_t> token() {
    AParcel* parcel = nullptr;
    FUZZ_EXPECT(AIBinder_prepareTransaction(root_, &parcel) == STATUS_OK);
    std::vector<uint8_t> bytes = parcelBytes(parcel);
    AParcel_delete(parcel);
    return bytes;
  }

  static std::vector<uint8_t> parcelBytes(const AParcel* parcel);

 private:
  Probe() {
    clazz_ = AIBinder_Class_define(kProbeDescriptor, &Probe::onCreate, &Probe::onDestroy,
                                   &Probe::onTransact);
    FUZZ_EXPECT(clazz_ != nullptr);
    AIBinder_Class_setOnDump(clazz_, &Probe::onDump);
    recipient_ = AIBinder_DeathRecipient_new(&Probe::onDied);
    root_ = make();
    FUZZ_EXPECT(root_ != nullptr);
  }

  // Counted outside the instance: the constructor's own root is created before get() returns.
  static std::atomic<int>& liveCount() {
    static std::atomic<int> count{0};
    return count;
  }
  static void* onCreate(void*) {
    ++liveCount();
    return nullptr;
  }
  static void onDestroy(void*) { --liveCount(); }
  static void onDied(void* cookie) { ++static_cast<Probe*>(cookie)->deaths_; }

  static binder_status_t onDump(AIBinder*, int fd, const char** args, uint32_t count) {
    const std::string line = "probe " + std::to_string(count) + (count > 0 ? args[0] : "") + "\n";
    // The descriptor is the peer's: a full or closed one is its business.
    (void)!::write(fd, line.data(), line.size());
    return STATUS_OK;
  }

  static binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in,
                                    AParcel* out);

  AIBinder_Class* clazz_ = nullptr;
  AIBinder_DeathRecipient* recipient_ = nullptr;
  AIBinder* root_ = nullptr;
  std::atomic<int> deaths_{0};
  std::atomic<int> timeouts_{0};
  std::mutex mutex_;
  std::vector<AIBinder*> kept_;
};

inline std::vector<uint8_t> Probe::parcelBytes(const AParcel* parcel) {
  const uint8_t* data = ABinderHost_parcelData(parcel);
  return std::vector<uint8_t>(data, data + AParcel_getDataSize(parcel));
}

namespace probe_detail {

inline bool byteArrayAllocator(void* data, int32_t length, int8_t** buffer) {
  auto* bytes = static_cast<std::vector<int8_t>*>(data);
  if (length < 0) return false;
  bytes->resize(static_cast<size_t>(length));
  *buffer = bytes->data();
  return true;
}

// One two-way or one-way echo to `binder`, bounded by the probe's timeout.
inline void callBack(AIBinder* binder, bool oneway) {
  if (binder == nullptr || !AIBinder_isRemote(binder)) return;
  const uint32_t previous = ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
  AParcel* request = AParcel_create();
  const int8_t payload[3] = {'c', 'b', 0};
  AParcel* reply = nullptr;
  if (AParcel_writeByteArray(request, payload, 3) == STATUS_OK) {
    Probe::get().noteCall(
        AIBinder_transact(binder, kProbeEcho, &request, &reply, oneway ? FLAG_ONEWAY : 0));
  }
  AParcel_delete(request);
  AParcel_delete(reply);
  ABinderHost_setThreadCallTimeout(previous);
}

}  // namespace probe_detail

inline binder_status_t Probe::onTransact(AIBinder*, transaction_code_t code, const AParcel* in,
                                         AParcel* out) {
  Probe& probe = get();
  switch (code) {
    case kProbeEcho: {
      std::vector<int8_t> bytes;
      if (auto s = AParcel_readByteArray(in, &bytes, probe_detail::byteArrayAllocator);
          s != STATUS_OK) {
        return s;
      }
      return AParcel_writeByteArray(out, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    case kProbeGiveBinder: {
      AIBinder* fresh = probe.make();
      if (fresh == nullptr) return STATUS_NO_MEMORY;
      const binder_status_t status = AParcel_writeStrongBinder(out, fresh);
      AIBinder_decStrong(fresh);  // the reply holds it until it is sent
      return status;
    }
    case kProbeKeep:
    case kProbeCallBack:
    case kProbeCallBackOneway:
    case kProbePingBack: {
      AIBinder* binder = nullptr;
      if (auto s = AParcel_readStrongBinder(in, &binder); s != STATUS_OK) return s;
      if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
      if (code == kProbeKeep) {
        (void)AIBinder_linkToDeath(binder, probe.recipient_, &probe);
        std::lock_guard<std::mutex> lock(probe.mutex_);
        if (probe.kept_.size() < 8) {
          probe.kept_.push_back(binder);
          return STATUS_OK;
        }
      } else if (code == kProbePingBack) {
        const uint32_t previous = ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
        probe.noteCall(AIBinder_ping(binder));
        ABinderHost_setThreadCallTimeout(previous);
      } else {
        probe_detail::callBack(binder, code == kProbeCallBackOneway);
      }
      AIBinder_decStrong(binder);
      return STATUS_OK;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// A socket path of this process's own, for servers and listeners of one input at a time.
inline const std::string& socketPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/ztchip-session-fuzz.XXXXXX";
    FUZZ_EXPECT(::mkdtemp(dir) != nullptr);
    return std::string(dir) + "/s";
  }();
  return path;
}

// Descriptors open in this process.
inline size_t openFdCount() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count - 1;  // the directory's own
}

// For a report: every descriptor open and what it refers to.
inline void printOpenFds() {
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[256] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      (void)!::readlink(link.c_str(), target, sizeof target - 1);
      std::fprintf(stderr, "  open: %s -> %s\n", entry->d_name, target);
    }
    ::closedir(dir);
  }
}

// Waits (bounded) until `done` holds: threads of an ended session may still be on their way out.
template <class Condition>
bool eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

// What must hold again once an input's session has ended.
class ProcessSnapshot {
 public:
  ProcessSnapshot()
      : fds_(openFdCount()), rootRefs_(AIBinder_debugGetRefCount(Probe::get().root())) {}

  void expectRestored() const {
    Probe& probe = Probe::get();
    // A one-way handler of the ending session may still keep something: clear until it is gone.
    if (!eventually([&] {
          probe.clearKept();
          return openFdCount() == fds_;
        })) {
      std::fprintf(stderr, "%zu descriptors open before the input, %zu after:\n", fds_,
                   openFdCount());
      printOpenFds();
      FUZZ_EXPECT(!"the input left descriptors open");
    }
    FUZZ_EXPECT(eventually([&] {
      probe.clearKept();
      return probe.live() == 1;
    }));
    if (!eventually([&] {
          probe.clearKept();
          return AIBinder_debugGetRefCount(probe.root()) == rootRefs_;
        })) {
      std::fprintf(stderr, "the probe's root has %d references, %d before the input\n",
                   AIBinder_debugGetRefCount(probe.root()), rootRefs_);
      FUZZ_EXPECT(!"the input left the root's count changed");
    }
  }

 private:
  const size_t fds_;
  const int32_t rootRefs_;
};

// A fresh session between two ends in this process: its ping must work, whatever earlier inputs
// did to the process.
inline void expectFreshSessionServes() {
  const size_t fdsBefore = openFdCount();
  int sv[2];
  FUZZ_EXPECT(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0);
  std::thread server([fd = sv[0]] {
    ABinderHost_setThreadCallTimeout(5000);
    FUZZ_EXPECT(ABinderHost_serveSocketPair(fd, Probe::get().root()) == STATUS_OK);
  });
  const uint32_t previous = ABinderHost_setThreadCallTimeout(5000);
  AIBinder* peer = nullptr;
  FUZZ_EXPECT(ABinderHost_joinSocketPair(sv[1], nullptr, &peer) == STATUS_OK && peer != nullptr);
  FUZZ_EXPECT(AIBinder_ping(peer) == STATUS_OK);
  FUZZ_EXPECT(AIBinder_associateClass(peer, Probe::get().clazz()));
  FUZZ_EXPECT(ABinderHost_disconnect(peer) == STATUS_OK);
  AIBinder_decStrong(peer);
  ABinderHost_setThreadCallTimeout(previous);
  server.join();
  // The client's session thread lets go of its socket on its way out.
  FUZZ_EXPECT(eventually([&] { return openFdCount() == fdsBefore; }));
}

// What every session fuzzer does before its first input: a write to a closed socket is a status,
// not a signal, and the probe exists before any input counts objects.
inline void prepareSessionFuzzer() {
  ::signal(SIGPIPE, SIG_IGN);
  (void)Probe::get();
}

// One input through `run`, and every 64 inputs a fresh session that must still serve, whatever
// earlier inputs did (`freshServes` checks that), leaving the process as it found it.
template <class Run, class FreshServes>
int runSessionInput(const uint8_t* data, size_t size, Run run, FreshServes freshServes) {
  run(data, size);
  static unsigned inputs = 0;
  if (++inputs % 64 == 0) {
    const ProcessSnapshot before;
    freshServes();
    before.expectRestored();
  }
  return 0;
}

}  // namespace ztchip_fuzz::session
