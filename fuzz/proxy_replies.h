// Replies as a remote side would send them, read by the proxies of the three interfaces: every
// method and both meta-transactions call a binder whose handler answers with the input's bytes or
// fails with the input's code. The call's status and result must be what the reply says, read
// independently here, and the meta caches must fill only on a whole answer.
//
// Input:
//   byte       interface (modulo 3)
//   byte       method: its index in declaration order, then getInterfaceVersion and
//              getInterfaceHash (modulo the count plus 2)
//   byte       below 0x80 the remote side replies with the rest; otherwise it fails the
//              transaction with one of kFailures
//   the rest   the reply (in whole int32 words; a last partial word is padded with zeros)
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <android/binder_parcel_utils.h>
#include <ztchipsrvsat_method_table.h>

#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"

namespace ztchip_fuzz {
namespace proxy_replies {

constexpr binder_status_t kFailures[] = {STATUS_UNKNOWN_TRANSACTION, STATUS_DEAD_OBJECT,
                                         STATUS_FAILED_TRANSACTION, STATUS_BAD_VALUE};
constexpr uint8_t kFirstFailure = 0x80;

// The remote side: a local binder of a class of its own, whose handler answers as the current
// input says. One per process, used by one thread.
class Remote {
 public:
  static Remote& get() {
    static Remote* remote = new Remote;
    return *remote;
  }

  void answer(binder_status_t failure, const uint8_t* reply, size_t size) {
    failure_ = failure;
    reply_ = reply;
    replySize_ = size;
    transactions_ = 0;
  }
  int transactions() const { return transactions_; }
  const ::ndk::SpAIBinder& binder() const { return binder_; }

  // The reply as the handler writes it.
  ::ndk::ScopedAParcel replyParcel() const {
    ::ndk::ScopedAParcel parcel(AParcel_create());
    FUZZ_EXPECT(write(parcel.get()) == STATUS_OK);
    FUZZ_EXPECT(AParcel_setDataPosition(parcel.get(), 0) == STATUS_OK);
    return parcel;
  }

 private:
  Remote() {
    clazz_ = AIBinder_Class_define(
        "ztchip.fuzz.Remote", [](void* args) { return args; }, [](void*) {},
        [](AIBinder*, transaction_code_t, const AParcel*, AParcel* out) {
          Remote& self = get();
          ++self.transactions_;
          return self.failure_ != STATUS_OK ? self.failure_ : self.write(out);
        });
    FUZZ_EXPECT(clazz_ != nullptr);
    binder_ = ::ndk::SpAIBinder(AIBinder_new(clazz_, nullptr));
  }

  binder_status_t write(AParcel* out) const {
    for (size_t offset = 0; offset < replySize_; offset += 4) {
      uint8_t word[4] = {0, 0, 0, 0};
      std::memcpy(word, reply_ + offset, replySize_ - offset < 4 ? replySize_ - offset : 4);
      int32_t value = 0;
      std::memcpy(&value, word, sizeof value);
      if (binder_status_t status = AParcel_writeInt32(out, value); status != STATUS_OK) {
        return status;
      }
    }
    return STATUS_OK;
  }

  AIBinder_Class* clazz_ = nullptr;
  ::ndk::SpAIBinder binder_;
  binder_status_t failure_ = STATUS_OK;
  const uint8_t* reply_ = nullptr;
  size_t replySize_ = 0;
  int transactions_ = 0;
};

inline const Results kUntouched;

inline bool untouched(const Results& results) {
  return results.text == kUntouched.text && results.number == kUntouched.number;
}

inline bool sameStatus(const ::ndk::ScopedAStatus& a, const ::ndk::ScopedAStatus& b) {
  return a.getExceptionCode() == b.getExceptionCode() && a.getStatus() == b.getStatus() &&
         a.getServiceSpecificError() == b.getServiceSpecificError() &&
         std::strcmp(a.getMessage(), b.getMessage()) == 0;
}

// What a two-way call over `reply` must give: the status, and the result when it is ok.
struct Expected {
  ::ndk::ScopedAStatus status;
  std::string text;
  int32_t number = 0;
};

inline Expected expectedFromReply(const AParcel* reply, const std::string& result) {
  Expected expected;
  ::ndk::ScopedAStatus header;
  if (binder_status_t s = AParcel_readStatusHeader(reply, header.getR()); s != STATUS_OK) {
    expected.status = ::ndk::ScopedAStatus::fromStatus(s);
    return expected;
  }
  if (!header.isOk()) {
    expected.status = std::move(header);
    return expected;
  }
  binder_status_t s = STATUS_OK;
  if (result == "String") {
    s = AParcel_readString(reply, &expected.text, ::ndk::AParcel_stdStringAllocator);
  } else if (result == "int32") {
    s = AParcel_readInt32(reply, &expected.number);
  }
  expected.status = ::ndk::ScopedAStatus::fromStatus(s);
  return expected;
}

// One call; `result` is the method's result type ("void", "String" or "int32").
template <class Call>
void checkCall(bool oneway, const std::string& result, binder_status_t failure, Call call) {
  Remote& remote = Remote::get();
  Results results;
  const ::ndk::ScopedAStatus status = call(&results);
  FUZZ_EXPECT(remote.transactions() == 1);
  if (failure != STATUS_OK) {
    FUZZ_EXPECT(status.getExceptionCode() == EX_TRANSACTION_FAILED);
    FUZZ_EXPECT(status.getStatus() == failure && untouched(results));
    return;
  }
  if (oneway) {
    FUZZ_EXPECT(status.isOk() && untouched(results));
    return;
  }
  const ::ndk::ScopedAParcel reply = remote.replyParcel();
  const Expected expected = expectedFromReply(reply.get(), result);
  FUZZ_EXPECT(sameStatus(status, expected.status));
  if (status.isOk()) {
    if (result == "String") FUZZ_EXPECT(results.text == expected.text);
    if (result == "int32") FUZZ_EXPECT(results.number == expected.number);
  } else if (status.getExceptionCode() != EX_TRANSACTION_FAILED) {
    FUZZ_EXPECT(untouched(results));  // the remote side's own failure
  }
}

template <class T>
T notCachedMarker() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "-1";
  } else {
    return -1;
  }
}

// A meta-transaction asked twice on a fresh proxy: the second call is answered from the cache
// exactly when the first one got a whole ok answer, and then gives the same value.
template <class Proxy, class T>
void checkMeta(binder_status_t failure, ::ndk::ScopedAStatus (Proxy::*get)(T*),
               const std::string& result) {
  Remote& remote = Remote::get();
  auto proxy = ::ndk::SharedRefBase::make<Proxy>(remote.binder());
  T first{};
  const ::ndk::ScopedAStatus firstStatus = ((*proxy).*get)(&first);
  FUZZ_EXPECT(remote.transactions() == 1);
  T second{};
  const ::ndk::ScopedAStatus secondStatus = ((*proxy).*get)(&second);
  // -1 and "-1" mark an empty cache, so a remote side that answers them is asked every time.
  const T notCached = notCachedMarker<T>();
  if (firstStatus.isOk() && first != notCached) {
    FUZZ_EXPECT(remote.transactions() == 1);
    FUZZ_EXPECT(secondStatus.isOk() && second == first);
  } else if (firstStatus.isOk()) {
    FUZZ_EXPECT(remote.transactions() == 2);
    FUZZ_EXPECT(secondStatus.isOk() && second == first);
  } else {
    FUZZ_EXPECT(remote.transactions() == 2);
    FUZZ_EXPECT(sameStatus(firstStatus, secondStatus));
  }
  if (failure != STATUS_OK) {
    FUZZ_EXPECT(firstStatus.getStatus() == failure);
    return;
  }
  const ::ndk::ScopedAParcel reply = remote.replyParcel();
  const Expected expected = expectedFromReply(reply.get(), result);
  FUZZ_EXPECT(sameStatus(firstStatus, expected.status));
  if constexpr (std::is_same_v<T, std::string>) {
    if (firstStatus.isOk()) FUZZ_EXPECT(first == expected.text);
  } else {
    if (firstStatus.isOk()) FUZZ_EXPECT(first == expected.number);
  }
}

template <class I, class Proxy>
void fuzzInterface(const char* interfaceName, const std::vector<CallRow<I>>& rows, Input& input,
                   binder_status_t failure) {
  const size_t pick = input.byte() % (rows.size() + 2);
  if (pick == rows.size()) return checkMeta(failure, &Proxy::getInterfaceVersion, "int32");
  if (pick == rows.size() + 1) return checkMeta(failure, &Proxy::getInterfaceHash, "String");
  const CallRow<I>& row = rows[pick];
  const auto* method = ztchipsrvsat_definition::findMethod(interfaceName, row.name);
  FUZZ_EXPECT(method != nullptr);
  auto proxy = ::ndk::SharedRefBase::make<Proxy>(Remote::get().binder());
  checkCall(method->oneway, method->result, failure,
            [&](Results* results) { return row.invoke(*proxy, results); });
}

}  // namespace proxy_replies

inline void fuzzProxyReplies(const uint8_t* data, size_t size) {
  using namespace proxy_replies;
  Input input(data, size);
  const uint8_t interface = input.byte();
  const uint8_t method = input.byte();
  const uint8_t answer = input.byte();
  const binder_status_t failure =
      answer < kFirstFailure ? STATUS_OK : kFailures[answer % std::size(kFailures)];
  Remote::get().answer(failure, input.rest(), input.restSize());
  Input methodInput(&method, 1);
  switch (interface % 3) {
    case 0:
      return fuzzInterface<IZtChipSrvSat, BpZtChipSrvSat>("IZtChipSrvSat", ZtChipSrvSatRows(),
                                                          methodInput, failure);
    case 1:
      return fuzzInterface<IZtChipSrvSatCallback, BpZtChipSrvSatCallback>(
          "IZtChipSrvSatCallback", ZtChipSrvSatCallbackRows(), methodInput, failure);
    default:
      return fuzzInterface<IBdChipSrvSatCallback, BpBdChipSrvSatCallback>(
          "IBdChipSrvSatCallback", BdChipSrvSatCallbackRows(), methodInput, failure);
  }
}

}  // namespace ztchip_fuzz
