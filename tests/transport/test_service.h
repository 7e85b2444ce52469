// A raw binder service, a callback and a token class for the transport tests, used both in the
// test processes and in transport_test_helper. Only the public NDK API is used.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace transport_test {

// Service codes. Two-way unless marked one-way.
enum ServiceCode : transaction_code_t {
  kEcho = FIRST_CALL_TRANSACTION,  // string -> string
  kCaller,                         // -> int32 pid, int32 uid of the caller
  kGetPid,                         // -> int32 pid of the service
  kHold,                           // binder -> int32 number held
  kGetHeld,                        // int32 index -> binder
  kDropHeld,                       // releases every held binder
  kSameTwice,                      // binder, binder -> bool: the same object
  kNewToken,                       // -> a new token binder of the service's process
  kLiveTokens,                     // -> int32 tokens alive in the service's process
  kCallBack,                       // callback, int32 depth -> int32 depth reached (nested calls)
  kRecord,                         // one-way: int32 stream, int32 seq
  kGetRecorded,                    // int32 stream -> int32[] seqs in arrival order
  kBlock,                          // callback (may be null) -> int32: waits for kRelease
  kRelease,                        // one-way: releases kBlock calls
  kLinkDeath,                      // binder -> links a death recipient to it
  kDeaths,                         // -> int32 death notices received
  kEchoBytes,                      // byte[] -> byte[]
  kBigReply,                       // int32 size -> byte[size]
  kSendRecords,                    // callback, int32 n -> sends n one-way kCbRecord to it
  kMaxInside,                      // -> int32 most kBlock calls running at once
  kNewPeer,                        // -> a new peer object of the service's process
};

enum CallbackCode : transaction_code_t {
  kCbNested = FIRST_CALL_TRANSACTION,  // service binder, int32 depth -> int32 depth reached
  kCbRecord,                           // one-way: int32 seq
  kCbEntered,                          // one-way: int32 kBlock calls running in the service
};

const AIBinder_Class* serviceClass();
const AIBinder_Class* callbackClass();
const AIBinder_Class* tokenClass();

// A new service object (one strong reference). Its dump writes "dump ARGS..."; with the
// arguments "--bytes N" it writes N bytes, byte i being dumpByte(i).
AIBinder* newService();
inline char dumpByte(size_t i) {
  return static_cast<char>('a' + i % 26);
}

// What a callback object saw; shared with the test that made it.
struct CallbackState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int32_t> records;
  int32_t maxEntered = 0;
  // Waits (bounded) until `done` holds; false on timeout.
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
};
// A new callback object (one strong reference). It shares `state`, so a transaction that reaches
// it after its creator has moved on still finds the state.
AIBinder* newCallback(std::shared_ptr<CallbackState> state);

// A peer object: the same class on both sides of a session, for handlers that call each other.
enum PeerCode : transaction_code_t {
  // one-way: peer binder, int32 hops. Makes a two-way kProbe call to the peer, then sends it
  // kBounce(self, hops - 1) while hops > 0.
  kBounce = FIRST_CALL_TRANSACTION,
  kProbe,  // -> int32 0
  // one-way: peer binder, int32 count, bool answer. With `answer`, first sends kFlood(self,
  // count, false) back; then sends `count` one-way kFloodItem to the peer.
  kFlood,
  kFloodItem,   // one-way: int32 seq, byte[] payload
  kPeerCounts,  // -> int32 bounces, items, sent, refused (STATUS_WOULD_BLOCK), failed (other)
};
constexpr int32_t kFloodPayloadBytes = 8192;

struct PeerState {
  std::mutex mutex;
  std::condition_variable changed;
  int32_t bounces = 0;  // kBounce handled
  int32_t items = 0;    // kFloodItem received
  int32_t sent = 0;     // kFloodItem sent
  int32_t refused = 0;  // kFloodItem sends refused for want of one-way room
  int32_t failed = 0;   // any other failure in a peer handler
  bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);
};
const AIBinder_Class* peerClass();
AIBinder* newPeer(std::shared_ptr<PeerState> state);

// A new token; tokens of this process alive right now.
AIBinder* newToken();
int32_t liveTokens();

// ---- client side helpers ----

using Writer = std::function<binder_status_t(AParcel*)>;
using Reader = std::function<binder_status_t(const AParcel*)>;

// One transaction on `binder` (its class must be set): `write` fills the request after the
// token; `read` (two-way only) reads the reply.
binder_status_t transact(AIBinder* binder, transaction_code_t code, const Writer& write,
                         const Reader& read = nullptr, binder_flags_t flags = 0);

binder_status_t writeString(AParcel* parcel, const std::string& s);
binder_status_t readString(const AParcel* parcel, std::string* s);
binder_status_t writeBytes(AParcel* parcel, const std::vector<int8_t>& bytes);
binder_status_t readBytes(const AParcel* parcel, std::vector<int8_t>* bytes);
binder_status_t readInt32s(const AParcel* parcel, std::vector<int32_t>* values);

binder_status_t echo(AIBinder* service, const std::string& in, std::string* out);
// Reads two-way results that are a single int32.
binder_status_t callInt(AIBinder* service, transaction_code_t code, const Writer& write,
                        int32_t* out);
binder_status_t record(AIBinder* service, int32_t stream, int32_t seq);

}  // namespace transport_test
