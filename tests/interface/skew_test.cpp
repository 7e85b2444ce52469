// Version skew across processes: peers built from the definitions of version 1 and version 3
// (tests/interface/skew) against this version's service, client and command-line client. Each
// side reports its own version and hash; a method that only one side has comes back as
// STATUS_UNKNOWN_TRANSACTION or reaches the caller's default; records with fewer or more fields
// cross both ways.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "recording_callbacks.h"
#include "service_connection.h"

namespace {

using namespace ztchip_test;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;
using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatDefault;
using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceHash;
using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceVersion;

const std::string kService = ZTCHIP_SERVICE_PROGRAM;
const std::string kCli = ZTCHIP_CLI_PROGRAM;
const std::string kPeerV1 = ZTCHIP_SKEW_PEER_V1;
const std::string kPeerV3 = ZTCHIP_SKEW_PEER_V3;
const std::string kHashV1 = ZTCHIP_SKEW_HASH_V1;
const std::string kHashV3 = ZTCHIP_SKEW_HASH_V3;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The peers print records with their serial first; the serial counts the service's answers.
std::vector<std::string> linesWithoutSerials(const std::string& text) {
  const std::string masked =
      std::regex_replace(text, std::regex("firstInt: -?[0-9]+"), "firstInt: *");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = masked.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(masked.substr(start, end - start));
  }
  return lines;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

class SkewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void TearDown() override {
    connection_.close();
    if (server_ == nullptr || !server_->running()) return;
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->exitCode(), 0) << server_->err();
  }

  // Starts `program` serving at this test's socket; it says "serving at" once it accepts.
  void serve(std::vector<std::string> argv) {
    server_ = std::make_unique<Child>(std::move(argv), output("server"));
    ASSERT_TRUE(eventually([&] { return contains(server_->err(), "serving at"); }))
        << server_->err();
  }
  void serveThisVersion() { serve({kService, "--socket", socket()}); }
  void servePeer(const std::string& peer) { serve({peer, "serve", socket()}); }

  Result runPeerClient(const std::string& peer) {
    return run({peer, "client", socket()}, output("client"));
  }
  Result runCli(const std::string& command) {
    return run({kCli, "--socket", socket(), command}, output("cli"));
  }

  // Connects as this version's client with its callback registered.
  void connect() {
    ASSERT_EQ(connection_.open(socket()), STATUS_OK);
    ASSERT_TRUE(connection_.service()->setCallback(callback_).isOk());
  }

  // This version's reading of the stack-version response to a request with `first`.
  std::optional<ztchip_example::Event> stackResponse(int32_t first) {
    EXPECT_TRUE(connection_.service()->getProtocolStackVersion(first).isOk());
    const auto deadline = Clock::now() + 20s;
    while (auto event = events_->popUntil(deadline)) {
      if (event->line.name() == "getProtocolStackVersionResponse") return event;
    }
    return std::nullopt;
  }

  std::string socket() const { return dir_.path() + "/chip.sock"; }
  std::string output(const std::string& name) {
    return dir_.path() + "/" + name + std::to_string(++outputs_);
  }

  TempDir dir_;
  std::unique_ptr<Child> server_;
  int outputs_ = 0;
  const std::shared_ptr<ztchip_example::EventQueue> events_ =
      std::make_shared<ztchip_example::EventQueue>();
  const std::shared_ptr<ztchip_example::RecordingCallback> callback_ =
      ndk::SharedRefBase::make<ztchip_example::RecordingCallback>(events_);
  ztchip_example::ServiceConnection connection_;
};

// The stack version in a response as this version's client prints it (version="...").
std::string stackVersionOf(const ztchip_example::Event& event) {
  const std::string text = event.line.text();
  const size_t at = text.find(" version=\"");
  return at == std::string::npos ? "" : text.substr(at + 10, text.size() - at - 11);
}

TEST_F(SkewTest, NewerClientReachesThisServiceAndKeepsItsDefaultsForWhatThisVersionLacks) {
  serveThisVersion();
  connect();
  const auto reference = stackResponse(1);
  ASSERT_TRUE(reference.has_value());

  const Result peer = runPeerClient(kPeerV3);
  ASSERT_EQ(peer.exitCode, 0) << peer.err;
  const std::vector<std::string> expected = {
      "own version: 3 " + kHashV3,
      "getInterfaceVersion: ok " + std::to_string(kInterfaceVersion),
      "getInterfaceHash: ok " + quoted(kInterfaceHash),
      "setCallback: ok",
      // Appended in version 3: unknown here, then answered by the caller's installed default.
      "getChipTemperature: status -74",
      "getChipTemperature with a default: ok -273",
      "getProtocolStackVersion: ok",
      // Its reader has a field more than this service wrote: left at its default.
      "getProtocolStackVersionResponse: SatResponseInfo{firstInt: *, secondInt: 42, thirdInt: 0, "
      "fourthString: \"\"} " +
          stackVersionOf(*reference),
      "refused codes: none",
      "setCallback(null): ok",
  };
  EXPECT_EQ(linesWithoutSerials(peer.out), expected) << peer.err;
}

TEST_F(SkewTest, OlderClientReachesThisServiceAndRefusesWhatItDoesNotKnow) {
  serveThisVersion();
  connect();
  const auto reference = stackResponse(1);
  ASSERT_TRUE(reference.has_value());

  const Result peer = runPeerClient(kPeerV1);
  ASSERT_EQ(peer.exitCode, 0) << peer.err;
  const std::string stack = stackVersionOf(*reference);
  const std::vector<std::string> expected = {
      "own version: 1 " + kHashV1,
      "getInterfaceVersion: ok " + std::to_string(kInterfaceVersion),
      "getInterfaceHash: ok " + quoted(kInterfaceHash),
      "setCallback: ok",
      "getRadioState: ok",
      "getProtocolStackVersion: ok",
      // Its reader has a field less than this service wrote: skipped, and the String after the
      // record still reads right.
      "getProtocolStackVersionResponse: SatResponseInfo{firstInt: *, secondInt: 42} " + stack,
      // getRadioStateResponse (code 25) came with version 2: the older callback refused it.
      "refused codes: 25",
      "setCallback(null): ok",
  };
  EXPECT_EQ(linesWithoutSerials(peer.out), expected) << peer.err;
}

// A default that answers bdSetCallback, for services that predate it.
class BdFallback : public IZtChipSrvSatDefault {
 public:
  ndk::ScopedAStatus bdSetCallback(const std::shared_ptr<IBdChipSrvSatCallback>&) override {
    ++calls;
    return ndk::ScopedAStatus::ok();
  }
  std::atomic<int> calls{0};
};

TEST_F(SkewTest, ThisClientAgainstAnOlderService) {
  servePeer(kPeerV1);
  connect();
  IZtChipSrvSat& service = *connection_.service();

  int32_t version = 0;
  ASSERT_TRUE(service.getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  std::string hash;
  ASSERT_TRUE(service.getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kHashV1);
  EXPECT_NE(hash, kInterfaceHash);

  // The older writer's record has no thirdInt: this reader leaves it at its default and reads
  // the String after the record.
  const auto response = stackResponse(42);
  ASSERT_TRUE(response.has_value());
  ASSERT_TRUE(response->info.has_value());
  EXPECT_EQ(response->info->secondInt, 42);
  EXPECT_EQ(response->info->thirdInt, 0);
  EXPECT_EQ(stackVersionOf(*response), "peer stack of version 1");

  // Methods that came with version 2: a two-way call comes back unknown; a one-way call is only
  // queued, and the older service drops it and goes on serving.
  auto bdCallback = ndk::SharedRefBase::make<ztchip_example::RecordingBdCallback>(events_);
  EXPECT_EQ(service.bdSetCallback(bdCallback).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_TRUE(service.bdEphSendData(1, 2, {3}).isOk());
  std::string echo;
  ASSERT_TRUE(service.testTtCp("still serving", &echo).isOk());
  EXPECT_EQ(echo, "version 1: still serving");

  // With a default installed, the unknown call goes to it with the caller's arguments.
  auto fallback = ndk::SharedRefBase::make<BdFallback>();
  ASSERT_TRUE(IZtChipSrvSat::setDefaultImpl(fallback));
  EXPECT_TRUE(service.bdSetCallback(bdCallback).isOk());
  EXPECT_EQ(fallback->calls.load(), 1);
  // A method the older service has still goes to the service, not to the default.
  ASSERT_TRUE(service.testTtCp("again", &echo).isOk());
  EXPECT_EQ(echo, "version 1: again");
}

TEST_F(SkewTest, ThisClientAgainstANewerService) {
  servePeer(kPeerV3);
  connect();
  IZtChipSrvSat& service = *connection_.service();

  int32_t version = 0;
  ASSERT_TRUE(service.getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 3);
  std::string hash;
  ASSERT_TRUE(service.getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kHashV3);

  // The newer writer's record has a String more: this reader skips it and reads the String
  // that follows the record.
  const auto response = stackResponse(42);
  ASSERT_TRUE(response.has_value());
  ASSERT_TRUE(response->info.has_value());
  EXPECT_EQ(response->info->firstInt, 1);
  EXPECT_EQ(response->info->secondInt, 42);
  EXPECT_EQ(response->info->thirdInt, 0);
  EXPECT_EQ(stackVersionOf(*response), "peer stack of version 3");

  std::string echo;
  ASSERT_TRUE(service.testTtCp("hello", &echo).isOk());
  EXPECT_EQ(echo, "version 3: hello");
}

struct CliCase {
  const char* name;
  std::string peer;  // empty: this version's service
  int version;
  std::string hash;
};

TEST_F(SkewTest, CliSaysPlainlyWhenTheServiceVersionIsNotItsOwn) {
  const CliCase cases[] = {
      {"older", kPeerV1, 1, kHashV1},
      {"newer", kPeerV3, 3, kHashV3},
      {"same", "", kInterfaceVersion, kInterfaceHash},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.peer.empty()) {
      serveThisVersion();
    } else {
      servePeer(c.peer);
    }
    const Result version = runCli("version");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "version result=" + std::to_string(c.version) +
                               " client=" + std::to_string(kInterfaceVersion) + "\n");
    const Result hash = runCli("hash");
    EXPECT_EQ(hash.exitCode, 0) << hash.err;
    EXPECT_EQ(hash.out,
              "hash result=" + quoted(c.hash) + " client=" + quoted(kInterfaceHash) + "\n");
    if (c.version == kInterfaceVersion) {
      EXPECT_EQ(version.err, "");
      EXPECT_EQ(hash.err, "");
    } else {
      const std::string differs = "the service implements interface version " +
                                  std::to_string(c.version) + ", this client version " +
                                  std::to_string(kInterfaceVersion);
      EXPECT_TRUE(contains(version.err, differs)) << version.err;
      EXPECT_TRUE(contains(hash.err, "differs from this client's")) << hash.err;
    }
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->exitCode(), 0) << server_->err();
  }
}

}  // namespace
