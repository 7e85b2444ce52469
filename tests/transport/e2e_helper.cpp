// The service process of the end-to-end tests: a chip service built on the binding library,
// served over descriptor 100 until the peer leaves, or (with `listen ADDRESS OPTIONS...`) at a
// TCP address until descriptor 100 reaches its end; the chosen port is printed on a line first.
// Every one-way request is answered through the registered callbacks with values derived from its
// arguments, so the client can check each.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <binder_host/transport.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

using namespace aidl::vendor::zelto::hardware::ztchipsrvsat;
using ndk::ScopedAStatus;

namespace {

// Fields the caller leaves out are sent as zero.
SatResponseInfo info(int32_t a, int32_t b = 0, int32_t c = 0) {
  SatResponseInfo i;
  i.firstInt = a;
  i.secondInt = b;
  i.thirdInt = c;
  return i;
}

// The number is carried as it is, whether or not the enum names it.
SatIndicationType indication(int32_t v) {
  return static_cast<SatIndicationType>(v);
}

class ChipService : public BnZtChipSrvSat {
 public:
  ScopedAStatus dial(int32_t a, const std::string& s) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.dialResponse(info(a, static_cast<int32_t>(s.size())));
      cb.callStateChanged(indication(a));
      cb.callRing(indication(a + 1));
    });
  }
  ScopedAStatus getCurrentCalls(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      SatCall call;
      call.firstInt = a;
      call.secondBool = true;
      call.sixthString = "call " + std::to_string(a);
      cb.getCurrentCallsResponse(info(a), {call, call});
    });
  }
  ScopedAStatus acceptCall(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) { cb.acceptCallResponse(info(a)); });
  }
  ScopedAStatus hangupCall(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) { cb.hangupCallResponse(info(a)); });
  }
  ScopedAStatus getLastCallFailCause(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      SatLastCallFailCauseInfo cause;
      cause.firstInt = a;
      cause.secondInt = 42;
      cb.getLastCallFailCauseResponse(info(a), cause);
    });
  }
  ScopedAStatus sendUplinkVoice(int32_t a, const std::vector<uint8_t>& bytes) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.downloadVoiceIndication(indication(a), static_cast<int32_t>(bytes.size()), bytes);
    });
  }
  ScopedAStatus sendSms(int32_t a, const std::string& s) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      SatSendSmsResult result;
      result.firstInt = a;
      result.secondInt = static_cast<int32_t>(s.size());
      cb.sendSmsResponse(info(a), result);
      cb.newSms(indication(a), std::vector<uint8_t>(s.begin(), s.end()));
      cb.newSmsStatusReport(indication(a), 1, 2, 3);
    });
  }
  ScopedAStatus setGpsInfo(double lat, double) override {
    return respond(
        [&](IZtChipSrvSatCallback& cb) { cb.gpsRequireIndication(indication(int32_t(lat))); });
  }
  ScopedAStatus setPower(int32_t a, int32_t b, int32_t c) override {
    return respond([&](IZtChipSrvSatCallback& cb) { cb.setPowerResponse(info(a, b, c)); });
  }
  ScopedAStatus requestRegistration(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.requestRegistrationResponse(info(a));
      SatRegStateResult state;
      state.firstInt = a;
      state.secondInt = 7;
      cb.registrationStateChanged(indication(a), state);
    });
  }
  ScopedAStatus setIndicationFilter(int32_t a, int32_t b) override {
    return respond([&](IZtChipSrvSatCallback& cb) { cb.setIndicationFilterResponse(info(a, b)); });
  }
  ScopedAStatus getSignalStrength(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.getSignalStrengthResponse(info(a), a, -a);
      cb.currentSignalStrength(indication(a), -a, a);
    });
  }
  ScopedAStatus getRegistrationState(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      SatRegStateResult state;
      state.firstInt = a;
      cb.getRegistrationStateResponse(info(a), state);
    });
  }
  ScopedAStatus getProtocolStackVersion(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.getProtocolStackVersionResponse(info(a), "stack " + std::to_string(a));
    });
  }
  ScopedAStatus setCallback(const std::shared_ptr<IZtChipSrvSatCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = cb;
    return ScopedAStatus::ok();
  }
  ScopedAStatus testTtCp(const std::string& s, std::string* out) override {
    return text("cp:" + s, out);
  }
  ScopedAStatus testTtPdet(const std::string& s, std::string* out) override {
    return text("pdet:" + s, out);
  }
  ScopedAStatus testTtPa(const std::string& s, std::string* out) override {
    return text("pa:" + s, out);
  }
  ScopedAStatus testTtRssi(const std::string& s, std::string* out) override {
    return text("rssi:" + s, out);
  }
  ScopedAStatus configSignalInfo(int32_t a, int32_t b, const std::vector<int32_t>& v) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.configSignalInfoResponse(info(a, b, static_cast<int32_t>(v.size())));
    });
  }
  ScopedAStatus sendAtMsg(const std::string& s, std::string* out) override {
    // Keeps the call waiting, for a client to see this process die under it.
    if (s == "block") std::this_thread::sleep_for(std::chrono::seconds(60));
    if (s == "fail") return ScopedAStatus::fromServiceSpecificErrorWithMessage(17, "refused");
    if (s == "whoami") {
      const char* fingerprint = ABinderHost_getCallingPeerFingerprint();
      const char* name = ABinderHost_getCallingPeerName();
      const char* subject = ABinderHost_getCallingPeerSubject();
      const char* address = ABinderHost_getCallingPeerAddress();
      const pid_t pid = AIBinder_getCallingPid();
      // The address without its port, which changes with every connection.
      std::string host = address != nullptr ? address : "none";
      host = host.substr(0, host.rfind(':'));
      return text("uid=" + std::to_string(AIBinder_getCallingUid()) + " pid=" +
                      (pid >= ABINDER_HOST_REMOTE_PID_FIRST ? "remote" : std::to_string(pid)) +
                      " fp=" + (fingerprint != nullptr ? fingerprint : "none") +
                      " cn=" + (name != nullptr ? name : "none") +
                      " subject=" + (subject != nullptr ? subject : "none") + " from=" + host,
                  out);
    }
    return text("at:" + s, out);
  }
  ScopedAStatus getSatType(int32_t* out) override {
    *out = AIBinder_getCallingPid();
    return ScopedAStatus::ok();
  }
  ScopedAStatus startDtmf(int32_t a, const std::string& s) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.startDtmfResponse(info(a, static_cast<int32_t>(s.size())));
    });
  }
  ScopedAStatus stopDtmf(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) { cb.stopDtmfResponse(info(a)); });
  }
  ScopedAStatus getRadioState(int32_t a) override {
    return respond([&](IZtChipSrvSatCallback& cb) {
      cb.getRadioStateResponse(info(a), static_cast<SatRadioState>(a));
      cb.radioStateChanged(indication(a), static_cast<SatRadioState>(a + 1));
    });
  }
  ScopedAStatus testChipSat(const std::string& a, const std::string& b, const std::string& c,
                            std::string* out) override {
    return text(a + "|" + b + "|" + c, out);
  }
  ScopedAStatus bdSendData(int32_t a, int32_t b, const std::vector<uint8_t>& bytes) override {
    if (auto cb = bdCallback()) cb->bdSendData(a, b, bytes);
    return ScopedAStatus::ok();
  }
  ScopedAStatus bdSetCallback(const std::shared_ptr<IBdChipSrvSatCallback>& cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bdCallback_ = cb;
    return ScopedAStatus::ok();
  }
  ScopedAStatus bdEphSendData(int32_t a, int32_t b, const std::vector<uint8_t>& bytes) override {
    if (auto cb = bdCallback()) cb->bdEphSendData(a, b, bytes);
    return ScopedAStatus::ok();
  }

  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    std::string text = "chip service";
    // Arguments are appended with a space before each, so "a" and "b" give "chip service a b".
    for (uint32_t i = 0; i < numArgs; ++i) text += std::string(" ") + args[i];
    // A short write counts as failure too, since the reader would get only part of the text.
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
               ? STATUS_OK
               : STATUS_UNKNOWN_ERROR;
  }
  binder_status_t handleShellCommand(int, int out, int, const char**, uint32_t) override {
    return write(out, "shell", 5) == 5 ? STATUS_OK : STATUS_UNKNOWN_ERROR;
  }

 private:
  // Copies the callback under the lock and calls it after releasing it. The copy keeps the object
  // alive if setCallback replaces it meanwhile, and a callback that leads to another request here
  // cannot deadlock on the mutex. With none registered the caller gets EX_ILLEGAL_STATE.
  template <typename F>
  ScopedAStatus respond(F f) {
    std::shared_ptr<IZtChipSrvSatCallback> cb;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cb = callback_;
    }
    if (!cb) return ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    f(*cb);
    return ScopedAStatus::ok();
  }
  std::shared_ptr<IBdChipSrvSatCallback> bdCallback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bdCallback_;
  }
  static ScopedAStatus text(std::string value, std::string* out) {
    *out = std::move(value);
    return ScopedAStatus::ok();
  }

  // Guards both callback pointers below; hold it only to read or replace them.
  std::mutex mutex_;
  std::shared_ptr<IZtChipSrvSatCallback> callback_;
  std::shared_ptr<IBdChipSrvSatCallback> bdCallback_;
};

// listen ADDRESS [--cert F] [--key F] [--ca F] [--pin FINGERPRINT] [--plain]
//               [--death-ms N] [--uid CERTIFICATE=UID]...
int listen(int argc, char** argv, AIBinder* root) {
  // Starts zeroed, so an option not given on the command line reaches the library as null or 0.
  ABinderHost_NetworkOptions options{};
  std::vector<ABinderHost_PeerUid> uids;
  std::vector<std::string> uidKeys;
  // The uid entries keep c_str() pointers into these strings. Growing the vector could move them
  // and leave those pointers dangling, so room is reserved up front; there can never be more
  // entries than arguments.
  uidKeys.reserve(static_cast<size_t>(argc));
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // The one option without a value, so it is handled before the check that a value follows.
    if (arg == "--plain") {
      options.insecurePlaintext = 1;
      continue;
    }
    if (value == nullptr) return 2;
    // Steps over the value, so the loop does not read it as an option.
    ++i;
    if (arg == "--cert") {
      options.certificateFile = value;
    } else if (arg == "--key") {
      options.privateKeyFile = value;
    } else if (arg == "--ca") {
      options.caFile = value;
    } else if (arg == "--pin") {
      options.peerFingerprint = value;
    } else if (arg == "--death-ms") {
      options.deathDetectionMs = static_cast<uint32_t>(std::stoul(value));
    } else if (arg == "--uid") {
      const std::string entry = value;
      // Splits at the last equals sign because the certificate part may contain some itself:
      // CN=chip=1000 gives the key CN=chip and uid 1000.
      const size_t at = entry.rfind('=');
      if (at == std::string::npos) return 2;
      uidKeys.push_back(entry.substr(0, at));
      uids.push_back(
          {uidKeys.back().c_str(), static_cast<uid_t>(std::stoul(entry.substr(at + 1)))});
    } else {
      return 2;
    }
  }
  // Set only after the loop, as adding entries may move the array.
  options.uidMap = uids.data();
  options.uidMapCount = uids.size();
  ABinderHost_Server* server = nullptr;
  const binder_status_t status = ABinderHost_serveAddress(argv[2], root, &options, &server);
  // A line is printed on failure too, with port 0, so a parent waiting for it does not hang.
  // Standard output into a pipe is buffered, hence the flush.
  std::printf("%u\n", status == STATUS_OK ? ABinderHost_Server_port(server) : 0u);
  std::fflush(stdout);
  if (status != STATUS_OK) return 1;
  char byte;
  // Bytes that arrive are ignored; end of file or a read error ends the wait, and the server is
  // then deleted.
  while (::read(transport_test::ChildProcess::kPassedFd, &byte, 1) > 0) {
  }
  ABinderHost_Server_delete(server);
  return 0;
}

}  // namespace

// Exits with 0 after serving, 1 when serving failed and 2 for bad options.
int main(int argc, char** argv) {
  auto service = ndk::SharedRefBase::make<ChipService>();
  ndk::SpAIBinder binder = service->asBinder();
  // Without the listen argument, the call below serves the inherited socket directly.
  if (argc >= 3 && std::string(argv[1]) == "listen") return listen(argc, argv, binder.get());
  return ABinderHost_serveSocketPair(transport_test::ChildProcess::kPassedFd, binder.get()) ==
                 STATUS_OK
             ? 0
             : 1;
}
