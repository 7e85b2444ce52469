// The traffic recorder across processes, as a user runs it: a service started with recording,
// clients that call it, then `ztchipsrvsat-cli decode` and `replay` of what it recorded, `monitor`
// on its socket (and on a FIFO) while clients call, and decode of recordings that lie.
#include <android/binder_parcel.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_runner.h"
#include "recording_format.h"

namespace {

using namespace ztchip_test;
using binder_host::recording::DecodeResult;
using binder_host::recording::Entry;
using binder_host::recording::StreamDecoder;
using Bytes = std::vector<uint8_t>;

const std::string kService = ZTCHIP_SERVICE_PROGRAM;
const std::string kCli = ZTCHIP_CLI_PROGRAM;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The pid of the client whose line in `json` (decode --json output) calls `method`.
int clientCalling(const std::string& json, const std::string& method) {
  const std::regex line("\"direction\":\"received\",\"pid\":([0-9]+)[^\\n]*\"method\":\"" + method +
                        "\"");
  std::smatch match;
  return std::regex_search(json, match, line) ? std::stoi(match[1]) : -1;
}

Environment withVariable(const std::string& name, const std::string& value) {
  Environment environment;
  environment.set.emplace_back(name, value);
  return environment;
}

class TrafficTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void TearDown() override {
    for (auto& service : services_) {
      if (service->running()) {
        service->signal(SIGTERM);
        EXPECT_EQ(service->exitCode(), 0) << service->err();
      }
    }
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  Child& startService(const std::string& socket, const Environment& environment = {}) {
    services_.push_back(std::make_unique<Child>(
        std::vector<std::string>{kService, "--socket", socket}, output("service"), environment));
    Child& service = *services_.back();
    EXPECT_TRUE(eventually([&] { return contains(service.err(), "serving at"); })) << service.err();
    return service;
  }

  void stop(Child& service) {
    service.signal(SIGTERM);
    EXPECT_EQ(service.exitCode(), 0) << service.err();
  }

  std::string output(const std::string& name) {
    return dir_.path() + "/" + name + std::to_string(++outputs_);
  }

  Result cli(std::vector<std::string> args, const Environment& environment = {}) {
    args.insert(args.begin(), kCli);
    return run(args, output("cli"), 30s, environment);
  }

  std::unique_ptr<Child> startCli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return std::make_unique<Child>(args, output("cli"));
  }

  TempDir dir_;
  std::vector<std::unique_ptr<Child>> services_;
  int outputs_ = 0;
};

// Record what clients do, decode it call by call, replay one client to a fresh service.
TEST_F(TrafficTest, RecordDecodeReplayRoundTrip) {
  const std::string socket = path("chip.sock");
  const std::string recording = path("service.rec");
  Child& service = startService(socket, withVariable("BINDER_HOST_RECORD", recording));
  const std::vector<std::vector<std::string>> calls = {
      {"setPower", "1", "1", "0"},
      {"testTtCp", "hi"},
      {"getSatType"},
      {"sendAtMsg", "AT+BOGUS"},
      {"sendUplinkVoice", "2", "00ff"},
  };
  for (const auto& call : calls) {
    std::vector<std::string> args = {"--socket", socket};
    args.insert(args.end(), call.begin(), call.end());
    const Result result = cli(args);
    EXPECT_TRUE(result.exitCode == 0 || call[0] == "sendAtMsg") << result.err;
  }
  // The last one-way call may still be on its way when its client exits: the service has
  // served it once its record is in the file.
  EXPECT_TRUE(eventually([&] {
    return contains(cli({"decode", recording}).out,
                    "IZtChipSrvSat.sendUplinkVoice(2, 00ff) oneway");
  }));
  stop(service);

  struct stat info {};
  ASSERT_EQ(::stat(recording.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const Result text = cli({"decode", recording});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* line : {
           "IZtChipSrvSat.setCallback(binder(remote #1)) -> ok",
           "IZtChipSrvSat.setPower(1, 1, 0) oneway",
           "IZtChipSrvSatCallback.setPowerResponse(SatResponseInfo{firstInt: 1, secondInt: 1, "
           "thirdInt: 0}) oneway",
           "IZtChipSrvSat.testTtCp(\"hi\") -> ok \"CP self-test passed, echo \\\"hi\\\"\"",
           "IZtChipSrvSat.getSatType() -> ok 1",
           "IZtChipSrvSat.sendAtMsg(\"AT+BOGUS\") -> service-specific error 5",
           "IZtChipSrvSat.sendUplinkVoice(2, 00ff) oneway",
       }) {
    EXPECT_TRUE(contains(text.out, line)) << line << "\n" << text.out;
  }
  EXPECT_TRUE(contains(text.out, " received peer=")) << text.out;
  EXPECT_TRUE(contains(text.out, " sent peer=")) << text.out;  // the callback to the client

  const Result json = cli({"--json", "decode", recording});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(contains(json.out,
                       "\"interface\":\"IZtChipSrvSat\",\"method\":\"testTtCp\",\"arguments\":"
                       "[\"hi\"],\"status\":{\"ok\":true},\"result\":\"CP self-test passed, "
                       "echo \\\"hi\\\"\"}"))
      << json.out;
  EXPECT_TRUE(contains(json.out,
                       "\"method\":\"getSatType\",\"arguments\":[],\"status\":{\"ok\":"
                       "true},\"result\":1}"))
      << json.out;

  // Every client is its own process: replay wants to know which.
  const std::string fresh = path("fresh.sock");
  startService(fresh);
  Result replay = cli({"--socket", fresh, "replay", recording});
  EXPECT_EQ(replay.exitCode, 2);
  EXPECT_TRUE(contains(replay.err, "pick one with --client PID")) << replay.err;

  const int testClient = clientCalling(json.out, "testTtCp");
  ASSERT_GT(testClient, 0) << json.out;
  replay = cli({"--socket", fresh, "replay", recording, "--client", std::to_string(testClient)});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_EQ(replay.out,
            "replay testTtCp(\"hi\") same: ok \"CP self-test passed, echo \\\"hi\\\"\"\n");

  const int atClient = clientCalling(json.out, "sendAtMsg");
  replay =
      cli({"--socket", fresh, "--json", "replay", recording, "--client", std::to_string(atClient)});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_TRUE(contains(replay.out,
                       "\"method\":\"sendAtMsg\",\"arguments\":[\"AT+BOGUS\"],"
                       "\"verdict\":\"same\""))
      << replay.out;

  // The setPower client: a two-way setCallback (replayed with our own callback), then one-way.
  const int powerClient = clientCalling(json.out, "setPower");
  replay = cli({"--socket", fresh, "replay", recording, "--client", std::to_string(powerClient)});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_EQ(replay.out,
            "replay setCallback(binder(remote #1)) same: ok\n"
            "replay setPower(1, 1, 0) sent\n");
}

// A client that records itself: its sent calls are the ones replayed.
TEST_F(TrafficTest, ReplayOfAClientsOwnRecording) {
  const std::string socket = path("chip.sock");
  startService(socket);
  const std::string recording = path("client.rec");
  Result result = cli({"--socket", socket, "getRadioState", "3"},
                      withVariable("BINDER_HOST_RECORD", recording));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = cli({"decode", recording});
  EXPECT_TRUE(contains(result.out, " sent peer=")) << result.out;
  EXPECT_TRUE(contains(result.out, "IZtChipSrvSat.getRadioState(3) oneway")) << result.out;
  // The response that came back may still be in its handler when the client exits, so its
  // record is not waited for.

  result = cli({"--socket", socket, "replay", recording});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "replay setCallback(binder(local)) same: ok\n"
            "replay getRadioState(3) sent\n");
}

// A recorded result that the service no longer gives is reported, and the exit status says so.
TEST_F(TrafficTest, ReplayReportsADifferentResult) {
  const std::string socket = path("chip.sock");
  const std::string recording = path("service.rec");
  Child& service = startService(socket, withVariable("BINDER_HOST_RECORD", recording));
  ASSERT_EQ(cli({"--socket", socket, "testTtCp", "hi"}).exitCode, 0);
  stop(service);

  // Rewrite the recorded reply: ok, and another string.
  const Bytes original = readBytes(recording);
  StreamDecoder decoder;
  decoder.feed(original.data(), original.size());
  Bytes edited;
  binder_host::recording::appendFileHeader(decoder.header(), &edited);
  Entry entry;
  while (decoder.next(&entry) == DecodeResult::kOk) {
    if (entry.type != binder_host::recording::kTransaction) continue;
    auto& t = entry.transaction;
    if (t.info.code == 16) {
      AParcel* reply = AParcel_create();
      AStatus* ok = AStatus_newOk();
      ASSERT_EQ(AParcel_writeStatusHeader(reply, ok), STATUS_OK);
      AStatus_delete(ok);
      ASSERT_EQ(AParcel_writeString(reply, "tampered", 8), STATUS_OK);
      const uint8_t* data = ABinderHost_parcelData(reply);
      t.reply.data.assign(data, data + AParcel_getDataSize(reply));
      AParcel_delete(reply);
    }
    binder_host::recording::appendTransaction(
        t.info,
        {t.request.data.data(), t.request.data.size(), t.request.objects.data(),
         t.request.objects.size()},
        {t.reply.data.data(), t.reply.data.size(), t.reply.objects.data(), t.reply.objects.size()},
        &edited);
  }
  const std::string tampered = path("tampered.rec");
  writeBytes(tampered, edited);

  startService(path("fresh.sock"));
  const Result replay = cli({"--socket", path("fresh.sock"), "replay", tampered});
  EXPECT_EQ(replay.exitCode, 1) << replay.err;
  EXPECT_EQ(replay.out,
            "replay testTtCp(\"hi\") differs: recorded ok \"tampered\", now ok \"CP self-test "
            "passed, echo \\\"hi\\\"\"\n");
  EXPECT_TRUE(contains(replay.err, "1 two-way results compared, 1 differ")) << replay.err;
}

// `monitor` attaches to a running service and shows every client's calls as they happen.
TEST_F(TrafficTest, MonitorShowsEveryClientLive) {
  const std::string socket = path("chip.sock");
  const std::string monitorSocket = path("monitor.sock");
  Child& service = startService(socket, withVariable("BINDER_HOST_RECORD_SOCKET", monitorSocket));

  std::unique_ptr<Child> text = startCli({"--timeout", "30", "monitor", monitorSocket});
  std::unique_ptr<Child> json =
      startCli({"--timeout", "30", "--json", "monitor", monitorSocket, "--count", "4"});
  for (Child* monitor : {text.get(), json.get()}) {
    ASSERT_TRUE(eventually([&] { return contains(monitor->err(), "monitoring"); }))
        << monitor->err();
  }
  // Two clients, one call each (and each asks for the descriptor first): four calls.
  EXPECT_EQ(cli({"--socket", socket, "testTtPa", "x"}).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return contains(text->out(), "IZtChipSrvSat.testTtPa(\"x\")"); }))
      << text->out();
  EXPECT_EQ(cli({"--socket", socket, "getSatType"}).exitCode, 0);
  EXPECT_TRUE(eventually([&] {
    return contains(text->out(), "IZtChipSrvSat.getSatType() -> ok 1");
  })) << text->out();

  EXPECT_EQ(json->exitCode(), 0) << json->err();
  EXPECT_TRUE(contains(json->out(), "\"method\":\"testTtPa\",\"arguments\":[\"x\"]"))
      << json->out();
  EXPECT_TRUE(contains(json->out(), "\"method\":\"getSatType\"")) << json->out();
  std::set<std::string> pids;
  const std::string out = json->out();
  const std::regex pid("\"direction\":\"received\",\"pid\":([0-9]+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), pid); it != std::sregex_iterator();
       ++it) {
    pids.insert((*it)[1]);
  }
  EXPECT_EQ(pids.size(), 2u) << out;

  // The service stops: the monitor hears the end of the stream and ends too.
  stop(service);
  EXPECT_EQ(text->exitCode(), 0) << text->err();
  EXPECT_TRUE(contains(text->err(), "closed the stream")) << text->err();

  // Nothing records there any more.
  const Result late = cli({"monitor", monitorSocket});
  EXPECT_EQ(late.exitCode, 1);
}

TEST_F(TrafficTest, MonitorCountShortfallFails) {
  const std::string monitorSocket = path("monitor.sock");
  startService(path("chip.sock"), withVariable("BINDER_HOST_RECORD_SOCKET", monitorSocket));
  const Result result = cli({"--timeout", "0.5", "monitor", monitorSocket, "--count", "3"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "saw 0 of 3 calls")) << result.err;
}

// Monitors of another user are kept out by the socket's mode, and by the recorder itself should
// the mode be widened. Needs root, to run the monitor as nobody.
TEST_F(TrafficTest, MonitorOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a monitor as another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string monitorSocket = path("monitor.sock");
  startService(path("chip.sock"), withVariable("BINDER_HOST_RECORD_SOCKET", monitorSocket));
  Environment nobody;
  nobody.user = 65534;
  Result result = cli({"--timeout", "5", "monitor", monitorSocket}, nobody);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "Permission denied")) << result.err;

  ASSERT_EQ(::chmod(monitorSocket.c_str(), 0666), 0);
  result = cli({"--timeout", "5", "monitor", monitorSocket}, nobody);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "takes monitors of its own user only")) << result.err;
}

// Two processes given the same recording file: the second leaves the first one's file alone.
// With %p in the path each process records into its own.
TEST_F(TrafficTest, ProcessesNeverShareARecordingFile) {
  const std::string recording = path("shared.rec");
  const std::string first = path("first.sock");
  const std::string second = path("second.sock");
  Child& one = startService(first, withVariable("BINDER_HOST_RECORD", recording));
  Child& two = startService(second, withVariable("BINDER_HOST_RECORD", recording));
  EXPECT_EQ(cli({"--socket", first, "testTtCp", "one"}).exitCode, 0);
  EXPECT_EQ(cli({"--socket", second, "testTtCp", "two"}).exitCode, 0);
  stop(two);
  stop(one);
  const Result shared = cli({"decode", recording});
  EXPECT_EQ(shared.exitCode, 0) << shared.err;
  EXPECT_TRUE(contains(shared.out, "testTtCp(\"one\")")) << shared.out;
  EXPECT_FALSE(contains(shared.out, "testTtCp(\"two\")")) << shared.out;

  const std::string pattern = path("service-%p.rec");
  const std::string third = path("third.sock");
  Child& service = startService(third, withVariable("BINDER_HOST_RECORD", pattern));
  EXPECT_EQ(cli({"--socket", third, "testTtCp", "three"}).exitCode, 0);
  const pid_t pid = service.pid();
  stop(service);
  const Result own = cli({"decode", path("service-" + std::to_string(pid) + ".rec")});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_TRUE(contains(own.out, "testTtCp(\"three\")")) << own.out;
}

// A monitor socket whose other end lies: a broken record ends the monitor with the reason, and
// one that never completes cannot hold it past --timeout.
TEST_F(TrafficTest, MonitorOfALyingRecorder) {
  const std::string socket = path("liar.sock");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket.data(), socket.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  Bytes header;
  binder_host::recording::appendFileHeader({}, &header);

  struct Case {
    const char* name;
    Bytes after;  // what follows the header
    bool close;   // the liar closes at once
    const char* err;
  };
  Bytes unknownType = {16, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes neverEnds = {0, 0, 0x20, 0, binder_host::recording::kTransaction};  // 2 MiB claimed
  const Case cases[] = {
      {"broken record", unknownType, false, "unknown record type 9"},
      {"a record that never ends", neverEnds, false, ""},
      {"closed inside a record", neverEnds, true, "the stream ended inside a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Child> monitor = startCli({"--timeout", "1", "monitor", socket});
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    Bytes bytes = header;
    bytes.insert(bytes.end(), c.after.begin(), c.after.end());
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (c.close) ::close(peer);
    const auto started = Clock::now();
    const int code = monitor->exitCode(10s);
    if (!c.close) ::close(peer);
    if (*c.err != '\0') {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(contains(monitor->err(), c.err)) << monitor->err();
    } else {
      EXPECT_EQ(code, 0) << monitor->err();  // its --timeout ended it
      EXPECT_LT(Clock::now() - started, 5s);
    }
  }
  ::close(listener);
}

// A FIFO works as well: the monitor opens it first, then the service records into it.
TEST_F(TrafficTest, MonitorReadsAFifo) {
  const std::string fifo = path("calls.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Child> monitor = startCli({"--timeout", "30", "monitor", fifo, "--count", "2"});
  ASSERT_TRUE(eventually([&] { return contains(monitor->err(), "monitoring"); }));
  const std::string socket = path("chip.sock");
  startService(socket, withVariable("BINDER_HOST_RECORD", fifo));
  EXPECT_EQ(cli({"--socket", socket, "testTtRssi", "q"}).exitCode, 0);
  EXPECT_EQ(monitor->exitCode(), 0) << monitor->err();
  EXPECT_TRUE(contains(monitor->out(), "IZtChipSrvSat.testTtRssi(\"q\") -> ok")) << monitor->out();
}

// Recordings that lie about themselves: decode says what is wrong, prints what it could, and
// always ends by itself with status 0 or 1.
TEST_F(TrafficTest, HostileRecordingsDoNotCrashDecode) {
  const std::string socket = path("chip.sock");
  const std::string recording = path("service.rec");
  Child& service = startService(socket, withVariable("BINDER_HOST_RECORD", recording));
  ASSERT_EQ(cli({"--socket", socket, "setPower", "1", "1", "0"}).exitCode, 0);
  ASSERT_EQ(cli({"--socket", socket, "testChipSat", "sms", "hello", ""}).exitCode, 0);
  stop(service);
  const Bytes good = readBytes(recording);
  ASSERT_GT(good.size(), 200u);

  struct Case {
    std::string name;
    Bytes bytes;
    std::string reason;  // part of stderr when decode refuses; empty: it may accept
  };
  std::vector<Case> cases = {
      {"empty", {}, "too short for its header"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a traffic recording"},
      {"cut in the header", Bytes(good.begin(), good.begin() + 20), "too short"},
      {"cut in a record", Bytes(good.begin(), good.end() - 3), "ends inside a record"},
  };
  Bytes hugeSize = good;
  for (int i = 0; i < 4; ++i) hugeSize[32 + i] = 0xff;
  cases.push_back({"record size 4 GiB", hugeSize, "is impossible"});
  // Every byte of the first records in turn set to 0xff: whatever decode makes of it.
  for (size_t offset = 32; offset < std::min<size_t>(good.size(), 32 + 160); offset += 9) {
    Bytes flipped = good;
    flipped[offset] = 0xff;
    cases.push_back({"0xff at " + std::to_string(offset), flipped, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("hostile.rec");
    writeBytes(file, c.bytes);
    for (const bool json : {false, true}) {
      const Result result = json ? cli({"--json", "decode", file}) : cli({"decode", file});
      ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << result.err;
      if (!c.reason.empty()) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.err, c.reason)) << result.err;
      }
    }
  }
}

}  // namespace
