// The runtime's own transactions: the codes above LAST_CALL_TRANSACTION that it reserves, and
// for each how a caller asks and how the object's side answers. Both halves live here, so that
// the remote binder that asks and the session (or local binder) that answers cannot drift apart.
// A local binder answers ping itself; AIBinder_transact refuses the other reserved codes with
// STATUS_UNKNOWN_TRANSACTION, so that only the runtime sends them.
#pragma once

#include <android/binder_ibinder.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parcel_internal.h"

namespace binder_host {

constexpr transaction_code_t packChars(char a, char b, char c, char d) {
  return (static_cast<transaction_code_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<transaction_code_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<transaction_code_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<transaction_code_t>(static_cast<unsigned char>(d));
}

// Ping: an empty request, answered STATUS_OK with an empty reply by every binder that lives.
constexpr transaction_code_t kPingTransaction = packChars('_', 'P', 'N', 'G');
// AIBinder_dump across processes: the request is the argument count (int32) and that many
// Strings, the output descriptor travels beside it (no other transaction carries one), and the
// reply is empty. Two-way only.
constexpr transaction_code_t kDumpTransaction = packChars('_', 'D', 'M', 'P');
// What associateClass asks the owner of a remote object: an empty request, answered with the
// object's class descriptor as a String.
constexpr transaction_code_t kDescriptorTransaction = packChars('_', 'D', 'S', 'C');

static_assert(kPingTransaction > LAST_CALL_TRANSACTION &&
                  kDumpTransaction > LAST_CALL_TRANSACTION &&
                  kDescriptorTransaction > LAST_CALL_TRANSACTION,
              "the runtime's codes lie above every interface's");

// Whether a caller of AIBinder_transact may send `code`: the interfaces' codes, and ping.
constexpr bool isCallerCode(transaction_code_t code) {
  return code <= LAST_CALL_TRANSACTION || code == kPingTransaction;
}
// Whether a transaction of `code` carries a descriptor (exactly one) beside its parcel.
constexpr bool carriesDescriptor(transaction_code_t code) {
  return code == kDumpTransaction;
}

// ---- Dump ------------------------------------------------------------------------------------

// The arguments of a dump request as the object's dump handler takes them.
class DumpArguments {
 public:
  const char** argv() { return argv_.data(); }
  uint32_t count() const { return static_cast<uint32_t>(argv_.size()); }
  const std::vector<std::string>& strings() const { return strings_; }

 private:
  friend binder_status_t readDumpRequest(const AParcel& request, DumpArguments* out);
  std::vector<std::string> strings_;
  std::vector<const char*> argv_;  // into strings_
};

// Asking: `count` arguments of AIBinder_dump (a null one is sent as ""). STATUS_BAD_VALUE for
// more than INT32_MAX of them, or one longer than INT32_MAX bytes.
[[nodiscard]] binder_status_t writeDumpRequest(const char* const* args, uint32_t count,
                                               AParcel* request);
// Answering: the peer's arguments. STATUS_BAD_VALUE for a negative count or one the request's
// bytes cannot hold; a String's own failure (past the end, null, not terminated) as it reads.
[[nodiscard]] binder_status_t readDumpRequest(const AParcel& request, DumpArguments* out);

// ---- Descriptor query ------------------------------------------------------------------------

// Answering: the descriptor of the object's class.
[[nodiscard]] binder_status_t writeDescriptorReply(const std::string& descriptor, AParcel* reply);
// Asking: the descriptor the owner answered, read from the reply's start.
[[nodiscard]] binder_status_t readDescriptorReply(const AParcel& reply, std::string* descriptor);

}  // namespace binder_host
