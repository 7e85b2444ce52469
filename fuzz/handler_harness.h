// The one harness behind the three transaction-handler fuzzers: a request built from the input is
// transacted on a recording stub's local binder, and what came back is checked against what the
// handler promises for that code.
//
// Input:
//   byte       code: below kFirstSpecialCode picks a method of the interface (1 + byte % count),
//              so most inputs reach a real method; the values from there name the meta codes and
//              the edges around them; kRawCode and above take the code from the next four bytes
//   byte       binder to place in the arguments (fuzz_support.h)
//   byte       how the implementation answers: bits 0-1 the status (AnswerStatus), bit 2 leaves
//              the results untouched, bit 3 sends the bytes without the interface token (the
//              arguments then have to bring their own)
//   the rest   the request after the interface token, as a peer would send it
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>
#include <ztchipsrvsat_method_table.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "parcel_codec.h"

namespace ztchip_fuzz {

constexpr uint8_t kFirstSpecialCode = 0xE0;
enum SpecialCode : uint8_t {
  kVersionCode = kFirstSpecialCode,  // 0xFFFFFF
  kHashCode,                         // 0xFFFFFE
  kZeroCode,                         // 0
  kPastLastMethodCode,               // one past the interface's last method
  kBelowHashCode,                    // 0xFFFFFD
  kPastLastCallCode,                 // LAST_CALL_TRANSACTION + 1, the runtime's own range
  kRawCode,                          // this and above: the next four bytes
};

enum AnswerStatus : uint8_t {
  kAnswerOk = 0,
  kAnswerServiceSpecific = 1,
  kAnswerException = 2,
  kAnswerTransportFailure = 3,  // the handler returns its code instead of a reply
};
constexpr uint8_t kAnswerStatusMask = 3;
constexpr uint8_t kAnswerKeepResults = 4;
constexpr uint8_t kAnswerWithoutToken = 8;

// No argument read ever fails with this code, so it tells the implementation's answer apart.
constexpr binder_status_t kTransportFailure = STATUS_TIMED_OUT;

constexpr transaction_code_t kVersionTransaction = 0xFFFFFF;
constexpr transaction_code_t kHashTransaction = 0xFFFFFE;

inline std::vector<ztchipsrvsat_definition::MethodRow> methodsOf(const char* interfaceName) {
  const auto range = ztchipsrvsat_definition::methodsOf(interfaceName);
  std::vector<ztchipsrvsat_definition::MethodRow> rows(range.begin(), range.end());
  FUZZ_EXPECT(!rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) FUZZ_EXPECT(rows[i].code == i + 1);
  return rows;
}

inline transaction_code_t codeFromInput(Input& input, size_t methodCount) {
  const uint8_t selector = input.byte();
  if (selector < kFirstSpecialCode)
    return static_cast<transaction_code_t>(1 + selector % methodCount);
  switch (selector) {
    case kVersionCode:
      return kVersionTransaction;
    case kHashCode:
      return kHashTransaction;
    case kZeroCode:
      return 0;
    case kPastLastMethodCode:
      return static_cast<transaction_code_t>(methodCount + 1);
    case kBelowHashCode:
      return kHashTransaction - 1;
    case kPastLastCallCode:
      return LAST_CALL_TRANSACTION + 1;
    default:
      return input.u32();
  }
}

inline ::ndk::ScopedAStatus makeAnswer(uint8_t answer) {
  switch (answer & kAnswerStatusMask) {
    case kAnswerServiceSpecific:
      return ::ndk::ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(-3, "refused"));
    case kAnswerException:
      return ::ndk::ScopedAStatus(AStatus_fromExceptionCode(EX_ILLEGAL_ARGUMENT));
    case kAnswerTransportFailure:
      return ::ndk::ScopedAStatus(AStatus_fromStatus(kTransportFailure));
    default:
      return ::ndk::ScopedAStatus::ok();
  }
}

// Reads a reply that must hold an ok status header and then the result that the implementation
// gave (`result` is "void", "int32" or "String"), and nothing more.
inline void expectOkReply(const AParcel* reply, const std::string& result, const char* method,
                          bool filled) {
  ::ndk::ScopedAStatus status;
  FUZZ_EXPECT(AParcel_readStatusHeader(reply, status.getR()) == STATUS_OK);
  FUZZ_EXPECT(status.isOk());
  if (result == "int32") {
    int32_t value = 0;
    FUZZ_EXPECT(AParcel_readInt32(reply, &value) == STATUS_OK);
    FUZZ_EXPECT(value == (filled ? Recorder::kResultNumber : 0));
  } else if (result == "String") {
    std::string value;
    FUZZ_EXPECT(AParcel_readString(reply, &value, ::ndk::AParcel_stdStringAllocator) == STATUS_OK);
    FUZZ_EXPECT(value == (filled ? Recorder::resultText(method) : std::string()));
  } else {
    FUZZ_EXPECT(result == "void");
  }
  FUZZ_EXPECT(AParcel_getDataPosition(reply) == AParcel_getDataSize(reply));
}

template <class T>
binder_status_t readDescribed(const AParcel* parcel, std::string* text) {
  T value{};
  if (binder_status_t status =
          ::aidl::vendor::zelto::hardware::ztchipsrvsat::internal::readValue(parcel, &value);
      status != STATUS_OK) {
    return status;
  }
  *text += describe(value);
  return STATUS_OK;
}

// Reads one argument by its type's name in the method table and describes it as the recording
// implementations do.
inline binder_status_t readArgument(const AParcel* parcel, const std::string& type,
                                    std::string* text) {
  // clang-format off
  if (type == "int32") return readDescribed<int32_t>(parcel, text);
  if (type == "double") return readDescribed<double>(parcel, text);
  if (type == "String") return readDescribed<std::string>(parcel, text);
  if (type == "byte[]") return readDescribed<std::vector<uint8_t>>(parcel, text);
  if (type == "int[]") return readDescribed<std::vector<int32_t>>(parcel, text);
  if (type == "SatIndicationType") return readDescribed<SatIndicationType>(parcel, text);
  if (type == "SatRadioState") return readDescribed<SatRadioState>(parcel, text);
  if (type == "SatResponseInfo") return readDescribed<SatResponseInfo>(parcel, text);
  if (type == "SatLastCallFailCauseInfo") return readDescribed<SatLastCallFailCauseInfo>(parcel, text);
  if (type == "SatSendSmsResult") return readDescribed<SatSendSmsResult>(parcel, text);
  if (type == "SatRegStateResult") return readDescribed<SatRegStateResult>(parcel, text);
  if (type == "SatCall[]") return readDescribed<std::vector<SatCall>>(parcel, text);
  if (type == "IZtChipSrvSatCallback") return readDescribed<std::shared_ptr<IZtChipSrvSatCallback>>(parcel, text);
  if (type == "IBdChipSrvSatCallback") return readDescribed<std::shared_ptr<IBdChipSrvSatCallback>>(parcel, text);
  // clang-format on
  expectationFailed(type.c_str(), __FILE__, __LINE__);
}

// What the handler must make of a request for `method`, read here by the method table instead of
// the library's call path: the first failing read's code, or the call the implementation must
// see, as text.
struct ExpectedCall {
  binder_status_t readStatus = STATUS_OK;
  std::string text;
};

inline ExpectedCall expectedCall(const AParcel* request,
                                 const ztchipsrvsat_definition::MethodRow& method) {
  ExpectedCall expected;
  std::string token;
  FUZZ_EXPECT(AParcel_setDataPosition(request, 0) == STATUS_OK);
  FUZZ_EXPECT(AParcel_readString(request, &token, ::ndk::AParcel_stdStringAllocator) == STATUS_OK);
  std::string arguments;
  std::istringstream types(method.parameters);
  for (std::string type; types >> type;) {
    if (!arguments.empty()) arguments += ", ";
    expected.readStatus = readArgument(request, type, &arguments);
    if (expected.readStatus != STATUS_OK) return expected;
  }
  expected.text = std::string(method.name) + "(" + arguments + ")";
  return expected;
}

template <class I, class Recording>
class HandlerHarness {
 public:
  HandlerHarness(const char* interfaceName, std::shared_ptr<Recording> impl)
      : methods_(methodsOf(interfaceName)),
        impl_(std::move(impl)),
        binder_(impl_->asBinder()),
        token_(tokenBytes(binder_.get())) {}

  void run(const uint8_t* data, size_t size) {
    Input input(data, size);
    const transaction_code_t code = codeFromInput(input, methods_.size());
    const uint8_t binderChoice = input.byte();
    const uint8_t answer = input.byte();
    const bool withoutToken = (answer & kAnswerWithoutToken) != 0;

    impl_->setStatus([answer] { return makeAnswer(answer); });
    impl_->setFillResults((answer & kAnswerKeepResults) == 0);
    const std::vector<uint8_t>& prefix = withoutToken ? std::vector<uint8_t>() : token_;
    ::ndk::ScopedAParcel request =
        parcelFromInput(prefix, input.rest(), input.restSize(), binderChoice);
    const ::ndk::ScopedAParcel copy =
        parcelFromInput(prefix, input.rest(), input.restSize(), binderChoice);

    ::ndk::ScopedAParcel reply;
    const binder_status_t status =
        AIBinder_transact(binder_.get(), code, request.getR(), reply.getR(), flagsFor(code));
    const std::vector<std::string> calls = impl_->calls();
    LocalObjects::get().clearRecords();

    FUZZ_EXPECT(request.get() == nullptr);
    FUZZ_EXPECT((status == STATUS_OK) == (reply.get() != nullptr));
    FUZZ_EXPECT(calls.size() <= 1);
    if (withoutToken && status == STATUS_BAD_TYPE) {
      FUZZ_EXPECT(calls.empty());
      return;
    }
    check(code, answer, status, reply.get(), calls, copy.get());
  }

 private:
  const ztchipsrvsat_definition::MethodRow* method(transaction_code_t code) const {
    return code >= 1 && code <= methods_.size() ? &methods_[code - 1] : nullptr;
  }

  binder_flags_t flagsFor(transaction_code_t code) const {
    const auto* row = method(code);
    return 0x10000000u |
           (row != nullptr && row->oneway ? static_cast<binder_flags_t>(FLAG_ONEWAY) : 0u);
  }

  void check(transaction_code_t code, uint8_t answer, binder_status_t status, const AParcel* reply,
             const std::vector<std::string>& calls, const AParcel* request) const {
    if (code == kVersionTransaction || code == kHashTransaction) {
      // Answered by the handler itself, whatever the arguments and the implementation.
      FUZZ_EXPECT(status == STATUS_OK && calls.empty());
      ::ndk::ScopedAStatus header;
      FUZZ_EXPECT(AParcel_readStatusHeader(reply, header.getR()) == STATUS_OK && header.isOk());
      if (code == kVersionTransaction) {
        int32_t version = 0;
        FUZZ_EXPECT(AParcel_readInt32(reply, &version) == STATUS_OK && version == 2);
      } else {
        std::string hash;
        FUZZ_EXPECT(AParcel_readString(reply, &hash, ::ndk::AParcel_stdStringAllocator) ==
                    STATUS_OK);
        FUZZ_EXPECT(hash == I::hash);
      }
      FUZZ_EXPECT(AParcel_getDataPosition(reply) == AParcel_getDataSize(reply));
      return;
    }
    const auto* row = method(code);
    if (row == nullptr) {
      FUZZ_EXPECT(calls.empty());
      if (code <= LAST_CALL_TRANSACTION) FUZZ_EXPECT(status == STATUS_UNKNOWN_TRANSACTION);
      return;
    }
    // A method runs, with exactly the values in the request, only when every argument was read;
    // otherwise the first failing read's code is the answer. Then a one-way call answers ok with
    // an empty reply, and a two-way call with the implementation's status.
    const ExpectedCall expected = expectedCall(request, *row);
    if (expected.readStatus != STATUS_OK) {
      FUZZ_EXPECT(calls.empty() && status == expected.readStatus);
      return;
    }
    FUZZ_EXPECT(calls.size() == 1 && calls[0] == expected.text);
    if (row->oneway) {
      FUZZ_EXPECT(status == STATUS_OK && AParcel_getDataSize(reply) == 0);
      return;
    }
    switch (answer & kAnswerStatusMask) {
      case kAnswerOk:
        FUZZ_EXPECT(status == STATUS_OK);
        expectOkReply(reply, row->result, row->name, (answer & kAnswerKeepResults) == 0);
        return;
      case kAnswerTransportFailure:
        FUZZ_EXPECT(status == kTransportFailure);
        return;
      default: {
        FUZZ_EXPECT(status == STATUS_OK);
        ::ndk::ScopedAStatus header;
        const ::ndk::ScopedAStatus given = makeAnswer(answer);
        FUZZ_EXPECT(AParcel_readStatusHeader(reply, header.getR()) == STATUS_OK);
        FUZZ_EXPECT(header.getExceptionCode() == given.getExceptionCode());
        FUZZ_EXPECT(header.getServiceSpecificError() == given.getServiceSpecificError());
        FUZZ_EXPECT(std::strcmp(header.getMessage(), given.getMessage()) == 0);
        FUZZ_EXPECT(AParcel_getDataPosition(reply) == AParcel_getDataSize(reply));
        return;
      }
    }
  }

  const std::vector<ztchipsrvsat_definition::MethodRow> methods_;
  const std::shared_ptr<Recording> impl_;
  const ::ndk::SpAIBinder binder_;
  const std::vector<uint8_t> token_;
};

}  // namespace ztchip_fuzz
