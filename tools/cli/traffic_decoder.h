// Reads the transactions of a traffic recording as calls of the package's interfaces: which
// method, its arguments, and for a two-way call its status and result, each as text and as JSON.
// The readers are deduced from the methods' signatures, like the commands; a record that does not
// read as its method says is shown with the reason and its bytes, never trusted further.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording_format.h"

namespace ztchip_cli {

struct DecodedValue {
  std::string text;
  std::string json;
  bool operator==(const DecodedValue& other) const { return json == other.json; }
};

struct DecodedCall {
  std::string interfaceName;  // "IZtChipSrvSat"; empty when the token names no interface of ours
  std::string token;          // the request's interface token as it came
  std::string method;         // empty for a code the interface does not have
  bool oneway = false;
  std::vector<DecodedValue> arguments;
  std::string requestProblem;  // why the arguments did not read as the method's; empty if they did
  // For a two-way call: the status (the transport's, else the reply's header) and the result.
  std::optional<DecodedValue> status;
  std::optional<DecodedValue> result;
  std::string replyProblem;
};

DecodedCall decodeCall(const binder_host::recording::TransactionRecord& record);

// One line for a transaction, without the newline: text or one JSON object.
std::string transactionText(const binder_host::recording::TransactionRecord& record,
                            const DecodedCall& call);
std::string transactionJson(const binder_host::recording::TransactionRecord& record,
                            const DecodedCall& call);

// What a replay of one recorded chip service call needs and gives.
struct ReplayContext {
  aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat& service;
  // Sent where the recorded call carried a binder of that interface.
  std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSatCallback> callback;
  std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IBdChipSrvSatCallback> bdCallback;
};
struct ReplayOutcome {
  std::string problem;  // the recorded request did not read; nothing was sent
  DecodedValue status;
  std::optional<DecodedValue> result;
};
// Calls the chip service method of a recorded request again with the same arguments. Null for a
// code that is no chip service method.
using Replayer =
    std::function<ReplayOutcome(const binder_host::recording::TransactionRecord&, ReplayContext&)>;
const Replayer* findReplayer(uint32_t code);

// Every method of the method table has a decoder (checked by the tests).
bool hasDecoder(const std::string& interfaceName, uint32_t code);

}  // namespace ztchip_cli
