// The whole package in one process, both directions: a client registers both callbacks with a
// service through proxies, issues every request, and receives every response and the BD data
// that the service sends back.
#include <gtest/gtest.h>

#include "responding_service.h"

namespace ztchip_test {
namespace {

using ::ndk::ScopedAStatus;
using ::ndk::SharedRefBase;

// The three objects made first are the real ends of the calls, and the proxies wrap their binders.
// A request runs from the client proxy to the service, which answers through the callback proxies
// it was given, and the recorders keep what arrives.
TEST(WholePackage, EveryRequestAnsweredThroughTheRegisteredCallbacks) {
  auto service = SharedRefBase::make<RespondingService>();
  auto callback = SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  auto bd = SharedRefBase::make<RecordingBdChipSrvSatCallback>();

  // The proxy is built around the service's binder, so requests are not plain calls on the service
  // object.
  std::shared_ptr<IZtChipSrvSat> client = SharedRefBase::make<BpZtChipSrvSat>(service->asBinder());
  ASSERT_TRUE(client->setCallback(SharedRefBase::make<BpZtChipSrvSatCallback>(callback->asBinder()))
                  .isOk());
  ASSERT_TRUE(
      client->bdSetCallback(SharedRefBase::make<BpBdChipSrvSatCallback>(bd->asBinder())).isOk());

  std::vector<std::string> expectedResponses;
  for (const auto& row : ZtChipSrvSatRows()) {
    const std::string name = row.name;
    // The rows of the two setters pass nullptr, and both callbacks are already registered above.
    if (name == "setCallback" || name == "bdSetCallback") continue;
    SCOPED_TRACE(name);
    Results results;
    ASSERT_TRUE(row.invoke(*client, &results).isOk());
    // rfind with position 0 is a prefix test. It picks the rows whose answer is a string handed
    // back by the call itself.
    if (name.rfind("test", 0) == 0 || name == "sendAtMsg") {
      EXPECT_EQ(results.text, Recorder::resultText(name));
    }
    if (name == "getSatType") {
      EXPECT_EQ(results.number, Recorder::kResultNumber);
    }
  }

  // Nothing waits here, so the responses must have been delivered by the time the loop above ends.
  std::vector<std::string> responses;
  for (const std::string& call : callback->calls()) {
    responses.push_back(call.substr(0, call.find('(')));
  }
  EXPECT_EQ(responses,
            (std::vector<std::string>{
                "dialResponse", "getCurrentCallsResponse", "acceptCallResponse",
                "hangupCallResponse", "getLastCallFailCauseResponse", "sendSmsResponse",
                "setPowerResponse", "requestRegistrationResponse", "setIndicationFilterResponse",
                "getSignalStrengthResponse", "getRegistrationStateResponse",
                "getProtocolStackVersionResponse", "configSignalInfoResponse", "startDtmfResponse",
                "stopDtmfResponse", "getRadioStateResponse"}));
  // The -7 is the first argument of the dial row, expected back as the first field of the
  // response.
  const SatResponseInfo firstInfo{-7, 0, 0};
  EXPECT_EQ(callback->calls()[0], "dialResponse(" + firstInfo.toString() + ")");
  EXPECT_EQ(bd->calls(), (std::vector<std::string>{
                             "bdSendData(-7, 2147483647, " + describe(allBytes()) + ")",
                             "bdEphSendData(-7, 2147483647, " + describe(allBytes()) + ")"}));
  // The table has 29 rows and the two setters are skipped, which leaves 27. The two registrations
  // at the top must therefore not count as calls of the service.
  EXPECT_EQ(service->calls().size(), 27u);
}

}  // namespace
}  // namespace ztchip_test
