// The recorder's bounds across real processes: the example service records while this process
// floods it, with a monitor that reads slower than the flood, a monitor that is stopped, and a
// recording file that a file-size limit cuts short.
#include <binder_host/recorder.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "recording_format.h"
#include "service_connection.h"

namespace {

using namespace ztchip_test;
namespace rec = binder_host::recording;
using ztchip_example::ServiceConnection;

const std::string kService = ZTCHIP_SERVICE_PROGRAM;
const std::string kCli = ZTCHIP_CLI_PROGRAM;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A figure of /proc/PID/status in KiB (VmRSS, VmHWM), or 0.
uint64_t statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// How much more memory than its own a sanitizer build spends on the same allocation (shadow
// memory, redzones), so that a bound in the application's bytes holds there too.
constexpr uint64_t sanitizerFactor() {
#if defined(__SANITIZE_THREAD__)
  return 4;
#elif defined(__SANITIZE_ADDRESS__)
  return 2;
#else
  return 1;
#endif
}

// What a recording holds, from the first record whose start time is `fromNs` (0: from the start).
struct Tally {
  uint64_t transactions = 0;
  uint64_t lost = 0;
  bool whole = false;  // it decodes to its last byte
  bool found = false;  // the record at fromNs was there
};

Tally tallyFile(const std::string& path, uint64_t fromNs = 0) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  rec::StreamDecoder decoder;
  decoder.feed(bytes.data(), bytes.size());
  Tally tally;
  tally.found = fromNs == 0;
  rec::Entry entry;
  rec::DecodeResult result;
  while ((result = decoder.next(&entry)) == rec::DecodeResult::kOk) {
    if (!tally.found && entry.type == rec::kTransaction &&
        entry.transaction.info.startNs == fromNs) {
      tally.found = true;
    }
    if (!tally.found) continue;
    if (entry.type == rec::kLost) {
      tally.lost += entry.lost;
    } else {
      ++tally.transactions;
    }
  }
  tally.whole =
      decoder.haveHeader() && result == rec::DecodeResult::kNeedMore && decoder.pending() == 0;
  return tally;
}

// The same from the output of `ztchipsrvsat-cli --json monitor`; *firstNs is its first call's.
// (Plain string searches: std::regex over thousands of lines takes seconds under ASan.)
Tally tallyMonitor(const std::string& json, uint64_t* firstNs) {
  const std::string lost = "{\"event\":\"lost\",\"count\":";
  const std::string call = "{\"event\":\"call\",";
  const std::string time = "\"timeNs\":";
  Tally tally;
  std::istringstream lines(json);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(lost, 0) == 0) {
      tally.lost += std::strtoull(line.c_str() + lost.size(), nullptr, 10);
    } else if (line.rfind(call, 0) == 0) {
      const size_t at = line.find(time);
      if (tally.transactions++ == 0 && at != std::string::npos) {
        *firstNs = std::strtoull(line.c_str() + at + time.size(), nullptr, 10);
      }
    }
  }
  return tally;
}

// Enough to take a monitor far past its budget, and the service past the recorder's bound were
// it unbounded; less under the sanitizers, which run the same code many times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kFloodCalls = 60000;
#else
constexpr int kFloodCalls = 240000;
#endif

// Sends `calls` one-way requests of `payload` bytes each from `threads` threads of one session.
void flood(ServiceConnection& connection, int calls, size_t payload, int threads) {
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&] {
      const std::vector<uint8_t> voice(payload, 0x5a);
      while (next.fetch_add(1) < calls) {
        if (!connection.service()->sendUplinkVoice(7, voice).isOk()) ++failed;
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(failed.load(), 0);
}

class RecorderBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void TearDown() override {
    if (service_ != nullptr && service_->running()) {
      service_->signal(SIGTERM);
      EXPECT_EQ(service_->exitCode(), 0) << service_->err();
    }
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string output(const std::string& name) {
    return dir_.path() + "/" + name + std::to_string(++outputs_);
  }

  // The service at socket_, quiet, with `variables` set; connected_ is a session to it.
  void startService(std::vector<std::pair<std::string, std::string>> variables) {
    Environment environment;
    environment.set = std::move(variables);
    // ASan keeps freed memory aside (256 MiB by default) before reusing it; the flood frees
    // much, and the service's memory is measured.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.set.emplace_back(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=8");
    service_ =
        std::make_unique<Child>(std::vector<std::string>{kService, "--socket", socket_, "--quiet"},
                                output("service"), environment);
    ASSERT_TRUE(eventually([&] { return contains(service_->err(), "serving at"); }))
        << service_->err();
    ASSERT_EQ(connected_.open(socket_), STATUS_OK);
  }

  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {kCli, "--socket", socket_});
    return run(args, output("cli"), 30s);
  }

  TempDir dir_;
  const std::string socket_ = dir_.path() + "/chip.sock";
  std::unique_ptr<Child> service_;
  ServiceConnection connected_;
  int outputs_ = 0;
};

// A monitor that reads, but slower than a flood comes (it decodes and prints every call), holds
// no more of the service's memory than the recorder's bound: what does not fit is dropped for it.
TEST_F(RecorderBoundsTest, FloodWithAReadingMonitorStaysWithinTheBudget) {
  const std::string monitorSocket = path("monitor.sock");
  startService({{"BINDER_HOST_RECORD_SOCKET", monitorSocket}});
  // What it prints goes nowhere: only its pace matters here.
  Child monitor(
      {"/bin/sh", "-c", "exec \"$0\" --json monitor \"$1\" >/dev/null", kCli, monitorSocket},
      output("monitor"));
  ASSERT_TRUE(eventually([&] { return contains(cli({"dump"}).out, "monitor pid"); }));
  const uint64_t before = statusKiB(service_->pid(), "VmRSS");
  ASSERT_GT(before, 0u);

  flood(connected_, kFloodCalls, 4096, 4);
  const uint64_t peak = statusKiB(service_->pid(), "VmHWM");
  const std::string figures = cli({"dump"}).out;

  // The recorder's bound for one monitor: its budget and the queue (twice: one part is written
  // while the other fills), and room for what the transport holds for the flood itself.
  const uint64_t recorder =
      (ABINDER_HOST_RECORDING_MONITOR_BYTES + 2 * ABINDER_HOST_RECORDING_QUEUE_BYTES) >> 10;
  const uint64_t transport = 16 << 10;
  const uint64_t bound = before + sanitizerFactor() * (recorder + transport);
  EXPECT_LE(peak, bound) << "the service grew from " << (before >> 10) << " MiB to a peak of "
                         << (peak >> 10) << " MiB\n"
                         << figures;
  // The monitor did fall behind.
  EXPECT_TRUE(std::regex_search(figures, std::regex("monitor pid [0-9]+: [0-9]+ records, [1-9]")))
      << figures;
}

// A monitor stopped during a flood misses what its budget cannot hold, and its lost notes say
// how much: the calls it prints and the records it was told it lost add up to the file's.
TEST_F(RecorderBoundsTest, StoppedMonitorsLostNotesMatchTheFile) {
  const std::string file = path("service.rec");
  const std::string monitorSocket = path("monitor.sock");
  startService({{"BINDER_HOST_RECORD", file}, {"BINDER_HOST_RECORD_SOCKET", monitorSocket}});
  Child monitor({kCli, "--json", "monitor", monitorSocket}, output("monitor"));
  // Attached once a call made now shows.
  std::string answer;
  ASSERT_TRUE(eventually([&] {
    (void)connected_.service()->testTtCp("attached?", &answer);
    return contains(monitor.out(), "\"event\":\"call\"");
  }));

  monitor.signal(SIGSTOP);
  flood(connected_, 40000, 200, 2);
  monitor.signal(SIGCONT);
  // No call comes after the flood: the note of what it missed comes once there is room for it.
  ASSERT_TRUE(eventually([&] { return contains(monitor.out(), "\"event\":\"lost\""); }, 30s));
  connected_.close();
  service_->signal(SIGTERM);
  ASSERT_EQ(service_->exitCode(), 0) << service_->err();
  ASSERT_EQ(monitor.exitCode(), 0) << monitor.err();

  uint64_t firstNs = 0;
  const Tally seen = tallyMonitor(monitor.out(), &firstNs);
  const Tally recorded = tallyFile(file, firstNs);
  ASSERT_TRUE(recorded.whole);
  ASSERT_TRUE(recorded.found);
  EXPECT_GT(seen.lost, 0u);
  EXPECT_EQ(recorded.lost, 0u);
  EXPECT_EQ(seen.transactions + seen.lost, recorded.transactions + recorded.lost)
      << seen.transactions << " calls printed and " << seen.lost << " lost, against "
      << recorded.transactions << " records in the file";
}

// A file-size limit cuts the recording: it still decodes to its last whole record, the service
// says so once, and its dump counts the failed writes; calls go on.
TEST_F(RecorderBoundsTest, RecordingCutByAFileSizeLimitDecodesClean) {
  const std::string file = path("service.rec");
  startService({{"BINDER_HOST_RECORD", file}});
  constexpr rlim_t kLimit = 1000003;  // inside some record
  const rlimit limit{kLimit, kLimit};
  ASSERT_EQ(::prlimit(service_->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);

  flood(connected_, 8000, 300, 2);
  std::string answer;
  ASSERT_TRUE(connected_.service()->testTtCp("still there", &answer).isOk());
  Result dump;
  EXPECT_TRUE(eventually([&] {
    dump = cli({"dump"});
    return contains(dump.out, "failed write");
  })) << dump.out
      << dump.err;
  EXPECT_EQ(dump.exitCode, 0);

  const Tally recorded = tallyFile(file);
  EXPECT_TRUE(recorded.whole);
  EXPECT_GT(recorded.transactions, 1000u);
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  EXPECT_LE(static_cast<uint64_t>(in.tellg()), kLimit);
  const std::string log = service_->err();
  EXPECT_EQ(occurrences(log, "binder_host: recording"), 1u) << log;
  EXPECT_TRUE(contains(log, file)) << log;
}

// The environment bounds the recording file: full files rotate, two are kept, each whole.
TEST_F(RecorderBoundsTest, EnvironmentBoundsTheRecordingFile) {
  const std::string file = path("bounded.rec");
  startService({{"BINDER_HOST_RECORD", file},
                {"BINDER_HOST_RECORD_MAX_BYTES", "4M"},
                {"BINDER_HOST_RECORD_FILES", "2"}});
  flood(connected_, 3000, 4096, 2);  // three files' worth
  const std::regex rotated(
      "file: [0-9]+ records written, 0 failed writes \\(0 records dropped\\), "
      "[1-9][0-9]* rotations");
  std::string dump;
  EXPECT_TRUE(eventually([&] {
    dump = cli({"dump"}).out;
    return std::regex_search(dump, rotated);
  })) << dump;
  connected_.close();
  service_->signal(SIGTERM);
  ASSERT_EQ(service_->exitCode(), 0) << service_->err();

  for (const std::string& name : {file, file + ".1"}) {
    SCOPED_TRACE(name);
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    EXPECT_LE(static_cast<uint64_t>(in.tellg()), uint64_t{4} << 20);
    const Tally recorded = tallyFile(name);
    EXPECT_TRUE(recorded.whole);
    EXPECT_GT(recorded.transactions, 0u);
  }
  EXPECT_FALSE(exists(file + ".2"));
}

// A bound that does not parse, or lies outside what the recorder takes, is said; nothing
// records, and the service serves as ever.
TEST_F(RecorderBoundsTest, EnvironmentBoundThatDoesNotFitIsSaid) {
  const std::string file = path("unbounded.rec");
  const std::pair<std::string, std::string> rows[] = {
      {"BINDER_HOST_RECORD_MAX_BYTES", "1K"},
      {"BINDER_HOST_RECORD_MAX_BYTES", "64 MiB"},
      {"BINDER_HOST_RECORD_FILES", "0"},
      {"BINDER_HOST_RECORD_FILES", "4K"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first + "=" + row.second);
    startService({{"BINDER_HOST_RECORD", file}, row});
    std::string answer;
    EXPECT_TRUE(connected_.service()->testTtCp("served", &answer).isOk());
    EXPECT_TRUE(
        contains(service_->err(), "binder_host: not recording to " + file + ": " + row.first))
        << service_->err();
    EXPECT_FALSE(exists(file));
    connected_.close();
    service_->signal(SIGTERM);
    EXPECT_EQ(service_->exitCode(), 0) << service_->err();
  }
}

}  // namespace
