// ztchipsrvsat-demo: starts the example chip service as a separate process on a fresh socket,
// runs a scripted client session that touches every kind of call, prints the exchange as it
// happens, stops the service, and exits 0 when every step went as expected (1 otherwise).
//
//   ztchipsrvsat-demo [--service PATH] [--service-log]

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chip_conventions.h"
#include "event_line.h"
#include "recording_callbacks.h"
#include "service_connection.h"
#include "status_text.h"

namespace {

using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;
using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceHash;
using ztchip_example::describeStatus;
using ztchip_example::quoteText;
using Clock = std::chrono::steady_clock;

// The failure texts in awaitEvents and stopService spell out "5 s" and "10 s" by hand, so a change
// here needs the same change there.
constexpr auto kEventTimeout = std::chrono::seconds(5);
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// Flushing each line keeps the transcript in order with what the child process writes to the
// streams it inherits, and leaves nothing in the stdio buffer for fork to duplicate.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Longer text is not cut, and one space always follows: pad("abc", 5) gives six characters, and a
// 50-character call at width 40 still keeps apart from its result.
std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + " ";
}

// The service as a child process; killed if the demo ends before stopping it.
class ServiceProcess {
 public:
  ~ServiceProcess() {
    // pid_ is positive only while there is a child that has not been reaped. SIGKILL cannot be
    // caught or ignored, so the blocking wait after it ends.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool start(const std::string& program, const std::string& socketPath, bool log) {
    std::vector<std::string> args = {program, "--socket", socketPath};
    if (!log) args.push_back("--quiet");
    std::vector<char*> argv;
    // argv borrows the buffers of args, so args must be complete before the first pointer is
    // taken; a later push_back could move the strings.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // execv returns only when it fails, so the two lines after it are the error path of the
      // child.
      execv(program.c_str(), argv.data());
      std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
      // _exit skips the exit handlers and static destructors that the child copied from the
      // parent; 127 is the status a shell gives for a command it cannot find.
      _exit(127);
    }
    // True means only that the fork worked. A program that cannot be run shows up later, as an
    // exit status from waitUntil.
    return pid_ > 0;
  }

  // The exit status once the process has ended, polling until `deadline`.
  std::optional<int> waitUntil(Clock::time_point deadline) {
    while (true) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // Once reaped, the number may be given to another process; clearing it keeps the
        // destructor from killing a stranger.
        pid_ = -1;
        return status;
      }
      // The deadline is tested after waitpid, so a deadline of "now", as startService passes,
      // makes exactly one check and no sleep. A waitpid error gives nullopt as well, the same
      // answer as a child still running.
      if (done < 0 || Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class Demo {
 public:
  Demo(std::string servicePath, bool serviceLog)
      : servicePath_(std::move(servicePath)), serviceLog_(serviceLog) {}

  // The steps build on one another. Power and registration come first because dial and sendSms
  // need them, and the script counts on dial making call 1 and the ring hook making call 2. A
  // failed step is counted and the script goes on; only a failed start ends it early.
  int run() {
    say("ztchipsrvsat demo: the example chip service and a client, in two processes");
    say("  -> a call this client makes, and what the call itself returned");
    say("  <- what reached this client's callbacks, as it arrived");
    if (!startService()) return finish();
    auto& service = *connection_.service();

    section("What the service is (meta-transactions, answered by the library)");
    {
      int32_t version = 0;
      ndk::ScopedAStatus status = service.getInterfaceVersion(&version);
      // The expected version is written out here, so a new interface version needs this number
      // raised.
      expectResult("getInterfaceVersion()", status, std::to_string(version), version == 2);
      std::string hash;
      status = service.getInterfaceHash(&hash);
      expectResult("getInterfaceHash()", status,
                   hash + (hash == kInterfaceHash ? " (ours too)" : ""), hash == kInterfaceHash);
    }

    section("Two-way calls that register both callbacks (status only)");
    // Registration has to come before the one-way requests, whose answers arrive on these
    // callbacks and nowhere else.
    expectOk("setCallback(callback)", service.setCallback(callback_));
    expectOk("bdSetCallback(bd callback)", service.bdSetCallback(bdCallback_));

    section("Two-way calls with a result");
    {
      int32_t type = 0;
      ndk::ScopedAStatus status = service.getSatType(&type);
      expectResult("getSatType()", status, std::to_string(type),
                   type == ztchip_example::kSatTypeTiantong);
      std::string text;
      status = service.testTtCp("loopback", &text);
      expectResult("testTtCp(\"loopback\")", status, quoteText(text), !text.empty());
      status = service.sendAtMsg("ATI", &text);
      expectResult("sendAtMsg(\"ATI\")", status, quoteText(text), !text.empty());
    }

    section("One-way requests, answered through the callback");
    // The call is made while the arguments are evaluated, before request prints its line. An
    // answer that arrives that fast waits in the event queue, so the transcript still shows the
    // call first.
    request("setPower(1, 1, 0)", service.setPower(1, 1, 0),
            {"setPowerResponse", "radioStateChanged"});
    // gpsRequireIndication comes only while the service has no position, so this step must stay
    // ahead of setGpsInfo.
    request("requestRegistration(2)", service.requestRegistration(2),
            {"requestRegistrationResponse", "gpsRequireIndication", "registrationStateChanged"});
    // There is no response method for this call, so the list is empty and the wait ends at once.
    request("setGpsInfo(39.9042, 116.4074)", service.setGpsInfo(39.9042, 116.4074), {});
    request("getRegistrationState(3)", service.getRegistrationState(3),
            {"getRegistrationStateResponse"});
    request("getSignalStrength(4)", service.getSignalStrength(4), {"getSignalStrengthResponse"});
    // Interval 0 keeps periodic reports off, so no signal indications from the timer mix into the
    // transcript.
    request("configSignalInfo(5, 0, [10,20])", service.configSignalInfo(5, 0, {10, 20}),
            {"configSignalInfoResponse"});
    request("getProtocolStackVersion(6)", service.getProtocolStackVersion(6),
            {"getProtocolStackVersionResponse"});
    request("dial(7, \"+8613800000000\")", service.dial(7, "+8613800000000"),
            {"dialResponse", "callStateChanged"});
    request("startDtmf(8, \"1#\")", service.startDtmf(8, "1#"), {"startDtmfResponse"});
    request("stopDtmf(9)", service.stopDtmf(9), {"stopDtmfResponse"});
    request("sendSms(10, \"0011000b916831\")", service.sendSms(10, "0011000b916831"),
            {"sendSmsResponse", "newSmsStatusReport"});
    request("getRadioState(11)", service.getRadioState(11), {"getRadioStateResponse"});

    section("Indications the service sends on its own (through its test hooks)");
    {
      std::string text;
      ndk::ScopedAStatus status = service.testChipSat("ring", "+8613900000000", "", &text);
      expectResult("testChipSat(\"ring\", \"+8613900000000\", \"\")", status, quoteText(text),
                   true);
      awaitEvents({"callRing", "callStateChanged"});
      status = service.testChipSat("signal", "25", "", &text);
      expectResult("testChipSat(\"signal\", \"25\", \"\")", status, quoteText(text), true);
      awaitEvents({"currentSignalStrength"});
    }
    // The service accepts whichever call is ringing, here call 2. The voice step below depends on
    // it, since voice is looped back for an active call only.
    request("acceptCall(12)", service.acceptCall(12), {"acceptCallResponse", "callStateChanged"});
    request("getCurrentCalls(13)", service.getCurrentCalls(13), {"getCurrentCallsResponse"});
    request("sendUplinkVoice(2, 0102030405)", service.sendUplinkVoice(2, {1, 2, 3, 4, 5}),
            {"downloadVoiceIndication"});

    section("BD data both ways: the service echoes it to the BD callback");
    request("bdSendData(1, 42, 48656c6c6f)", service.bdSendData(1, 42, {'H', 'e', 'l', 'l', 'o'}),
            {"bdSendData"});
    request("bdEphSendData(2, 7, 00ff)", service.bdEphSendData(2, 7, {0x00, 0xff}),
            {"bdEphSendData"});

    section("Calls that fail, and how the errors read");
    // A refused hang-up changes no call, so the response is the only event to wait for, and it
    // must carry the error given here.
    request("hangupCall(99)", service.hangupCall(99), {"hangupCallResponse"},
            ztchip_example::kErrorNoSuchCall);
    {
      std::string text;
      expectFailure("sendAtMsg(\"AT+NOPE\")", service.sendAtMsg("AT+NOPE", &text),
                    EX_SERVICE_SPECIFIC);
      expectFailure("sendAtMsg(\"\")", service.sendAtMsg("", &text), EX_ILLEGAL_ARGUMENT);
    }

    section("Hanging up, and the cause the chip reports");
    request("hangupCall(1)", service.hangupCall(1), {"hangupCallResponse", "callStateChanged"});
    request("getLastCallFailCause(14)", service.getLastCallFailCause(14),
            {"getLastCallFailCauseResponse"});
    request("hangupCall(2)", service.hangupCall(2), {"hangupCallResponse", "callStateChanged"});

    section("Stopping the service");
    stopService();
    {
      int32_t type = 0;
      // With the process gone the failure comes from the transport, not from the service, hence
      // this exception code.
      expectFailure("getSatType() after the stop", service.getSatType(&type),
                    EX_TRANSACTION_FAILED);
    }
    return finish();
  }

 private:
  void section(const std::string& title) { say("\n== " + title); }

  void fail(const std::string& why) {
    ++failures_;
    say("   !! FAILED: " + why);
  }

  void expectOk(const std::string& call, const ndk::ScopedAStatus& status) {
    say("  -> " + pad(call, 40) + describeStatus(status));
    if (!status.isOk()) fail(call + " should succeed");
  }

  void expectResult(const std::string& call, const ndk::ScopedAStatus& status,
                    const std::string& shown, bool plausible) {
    // Callers run the call in a statement of its own first: `shown` and `plausible` read its out
    // parameter, and the arguments of one function call have no fixed order of evaluation.
    if (!status.isOk()) {
      say("  -> " + pad(call, 40) + "failed: " + describeStatus(status));
      fail(call + " should succeed");
      return;
    }
    say("  -> " + pad(call, 40) + "= " + shown);
    if (!plausible) fail(call + " gave an unexpected result");
  }

  void expectFailure(const std::string& call, const ndk::ScopedAStatus& status,
                     binder_exception_t expected) {
    say("  -> " + pad(call, 40) + (status.isOk() ? "ok" : "failed: " + describeStatus(status)));
    // A call that succeeds has EX_NONE here, so an unexpected success fails this test too.
    if (status.getExceptionCode() != expected) {
      fail(call + " should fail with " + ztchip_example::exceptionName(expected));
    }
  }

  // A one-way request: the status only says that the transport took it; what the service made of
  // it arrives on the callbacks.
  void request(const std::string& call, const ndk::ScopedAStatus& status,
               std::vector<std::string> events, int32_t error = ztchip_example::kErrorNone) {
    say("  -> " + pad(call, 40) + (status.isOk() ? "sent" : "failed: " + describeStatus(status)));
    // Returning here avoids a 5 s wait for events that a request never sent cannot cause.
    if (!status.isOk()) {
      fail(call + " was not sent");
      return;
    }
    awaitEvents(std::move(events), error);
  }

  // Prints events as they arrive until each expected one came, in any order.
  void awaitEvents(std::vector<std::string> expected,
                   int32_t responseError = ztchip_example::kErrorNone) {
    // One deadline covers the whole list: two expected events share the 5 s, they do not get 5 s
    // each.
    const auto deadline = Clock::now() + kEventTimeout;
    while (!expected.empty()) {
      std::optional<ztchip_example::Event> event = events_->popUntil(deadline);
      if (!event) {
        std::string missing;
        for (const std::string& name : expected) missing += " " + name;
        fail("no" + missing + " within 5 s");
        return;
      }
      say("  <- " + event->line.text());
      // One event strikes off one entry, so a name listed twice has to arrive twice. An event that
      // matches nothing has been printed and is otherwise ignored.
      for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (*it != event->line.name()) continue;
        expected.erase(it);
        // Events without response info, such as indications, are not checked. For hangupCall(99)
        // the response must carry kErrorNoSuchCall in thirdInt; the default demands kErrorNone.
        if (event->info && event->info->thirdInt != responseError) {
          fail(event->line.name() + " should carry error " + std::to_string(responseError));
        }
        // The erase has invalidated `it`, so the loop must not go round again.
        break;
      }
    }
  }

  bool startService() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. The new directory has mode 0700, which keeps other users away from the
    // socket.
    char dir[] = "/tmp/ztchipsrvsat-demo.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      fail(std::string("cannot make a temporary directory: ") + std::strerror(errno));
      return false;
    }
    tempDir_ = dir;
    socketPath_ = tempDir_ + "/chip.sock";
    if (!service_.start(servicePath_, socketPath_, serviceLog_)) {
      fail("cannot start " + servicePath_);
      return false;
    }
    // The socket exists once the service serves; until then connecting finds nobody.
    const auto deadline = Clock::now() + kStartTimeout;
    binder_status_t status = STATUS_NAME_NOT_FOUND;
    // Only "not found" is worth another try; any other status leaves the loop at once and is
    // reported below, as is "not found" once the deadline has passed.
    while ((status = connection_.open(socketPath_)) == STATUS_NAME_NOT_FOUND &&
           Clock::now() < deadline) {
      // Without this check a service that died at start would cost the full 10 s of retries.
      if (service_.waitUntil(Clock::now())) {
        fail("the service exited at start (is " + servicePath_ + " the service program?)");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status != STATUS_OK) {
      fail("cannot connect to the service: " + ztchip_example::statusName(status));
      return false;
    }
    say("service started: pid " + std::to_string(service_.pid()) + ", socket " + socketPath_);
    return true;
  }

  void stopService() {
    say("  -- SIGTERM to the service (pid " + std::to_string(service_.pid()) + ")");
    kill(service_.pid(), SIGTERM);
    const std::optional<int> status = service_.waitUntil(Clock::now() + kStopTimeout);
    if (!status) {
      fail("the service did not stop within 10 s");
      // The child is still recorded in pid_, so the destructor of service_ kills it.
      return;
    }
    // The value is a raw wait status: the exit code means something only if WIFEXITED holds, and
    // death by a signal does not count as clean.
    const bool clean = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    struct stat info;
    // lstat looks at the name itself and follows no link. Requiring ENOENT keeps other errors from
    // passing as "removed".
    const bool socketGone = lstat(socketPath_.c_str(), &info) != 0 && errno == ENOENT;
    say(std::string("  -- service ") + (clean ? "exited with status 0" : "did not exit cleanly") +
        ", socket " + (socketGone ? "removed" : "still there"));
    if (!clean) fail("the service should exit with status 0");
    if (!socketGone) fail("the service should remove its socket");
  }

  int finish() {
    connection_.close();
    if (!tempDir_.empty()) {
      // After a normal stop the socket is already gone and this fails harmlessly; it matters after
      // a failed one. rmdir works on an empty directory only, so the order counts.
      unlink(socketPath_.c_str());
      rmdir(tempDir_.c_str());
    }
    if (failures_ == 0) {
      say("\ndemo passed: every step went as expected");
      return 0;
    }
    say("\ndemo FAILED: " + std::to_string(failures_) + " step(s) went wrong");
    return 1;
  }

  const std::string servicePath_;
  const bool serviceLog_;
  std::string tempDir_;
  std::string socketPath_;
  int failures_ = 0;
  ServiceProcess service_;
  // The queue is declared before both callbacks because their initializers use it. Destruction
  // runs the other way: the connection goes first, then the callbacks and the queue, and service_
  // after them.
  const std::shared_ptr<ztchip_example::EventQueue> events_ =
      std::make_shared<ztchip_example::EventQueue>();
  const std::shared_ptr<ztchip_example::RecordingCallback> callback_ =
      ndk::SharedRefBase::make<ztchip_example::RecordingCallback>(events_);
  const std::shared_ptr<ztchip_example::RecordingBdCallback> bdCallback_ =
      ndk::SharedRefBase::make<ztchip_example::RecordingBdCallback>(events_);
  ztchip_example::ServiceConnection connection_;
};

// The service program installed or built next to this one.
std::string siblingService() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  // Without /proc the bare name is used; execv does not search PATH, so it then means a file in
  // the current directory.
  if (n <= 0) return "ztchipsrvsat-service";
  // readlink does not add a terminating zero, so the length has to come from n.
  std::string path(self, static_cast<size_t>(n));
  // "/opt/bin/ztchipsrvsat-demo" has its last slash at 8, so the first 9 characters, "/opt/bin/",
  // stay in front of the service name.
  return path.substr(0, path.rfind('/') + 1) + "ztchipsrvsat-service";
}

}  // namespace

int main(int argc, char** argv) {
  std::string servicePath = siblingService();
  bool serviceLog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // "--service" as the last argument has no path to take, so it falls through to the usage text
    // and exit status 2.
    if (arg == "--service" && i + 1 < argc) {
      servicePath = argv[++i];
    } else if (arg == "--service-log") {
      serviceLog = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--service PATH] [--service-log]\n"
                   "Runs the example chip service and a scripted client session against it.\n",
                   argv[0]);
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  return Demo(servicePath, serviceLog).run();
}
