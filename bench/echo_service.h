// The service both sides of a transport benchmark speak: an echo of a String, counted one-way
// calls and a wait for the count, and the client's calls of them; with the sink that plays the
// one-way stream's raw baseline.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

constexpr size_t kSmall = 64;       // bytes of a small message
constexpr uint8_t kBarrier = 0xff;  // first byte of a raw stream message that asks for an ack

enum : transaction_code_t {
  kEcho = FIRST_CALL_TRANSACTION,  // String -> String
  kCount,                          // one-way: String, counted
  kWaitCount,                      // int64 n: returns once n one-way calls have been counted
  kFirstOwnCode,                   // a benchmark's own codes start here
};

// Reuses the string's room, as a caller that keeps its buffers does.
inline bool stringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

// ---- server side ----

inline std::atomic<int64_t> gCounted{0};
inline std::atomic<int64_t> gTarget{INT64_MAX};
inline std::mutex gCountMutex;
inline std::condition_variable gCountReached;

// Serves kEcho, kCount and kWaitCount into `*status`; false for any other code.
inline bool serveEcho(transaction_code_t code, const AParcel* in, AParcel* out,
                      binder_status_t* status) {
  thread_local std::string text;
  switch (code) {
    case kEcho:
      *status = AParcel_readString(in, &text, stringAllocator);
      if (*status == STATUS_OK) {
        *status = AParcel_writeString(out, text.data(), static_cast<int32_t>(text.size()));
      }
      return true;
    case kCount:
      *status = AParcel_readString(in, &text, stringAllocator);
      if (*status == STATUS_OK && gCounted.fetch_add(1) + 1 >= gTarget.load()) {
        std::lock_guard<std::mutex> lock(gCountMutex);
        gCountReached.notify_all();
      }
      return true;
    case kWaitCount: {
      int64_t target = 0;
      *status = AParcel_readInt64(in, &target);
      if (*status != STATUS_OK) return true;
      std::unique_lock<std::mutex> lock(gCountMutex);
      gTarget.store(target);
      gCountReached.wait(lock, [&] { return gCounted.load() >= target; });
      gTarget.store(INT64_MAX);
      return true;
    }
    default:
      return false;
  }
}

// Reads a raw stream of kSmall-byte messages in large chunks through `read(buffer, size)` (the
// bytes read, <= 0 at the end) and looks at every message, acknowledging each barrier with one
// byte through `ack()` (false ends it).
template <typename Read, typename Ack>
void sinkStream(Read read, Ack ack) {
  std::vector<uint8_t> buffer(64 << 10);
  size_t have = 0;
  while (true) {
    const ssize_t n = read(buffer.data() + have, buffer.size() - have);
    if (n <= 0) return;
    have += static_cast<size_t>(n);
    size_t at = 0;
    for (; have - at >= kSmall; at += kSmall) {
      if (buffer[at] == kBarrier && !ack()) return;
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
}

inline void streamSink(int fd) {
  sinkStream([fd](uint8_t* data, size_t size) { return ::read(fd, data, size); },
             [fd] {
               const char ack = 1;
               return ::send(fd, &ack, 1, MSG_NOSIGNAL) == 1;
             });
}

// ---- client side ----

// A two-way echo of `text`, read back into `back` (whose room is reused from call to call).
inline bool echoCall(AIBinder* service, const std::string& text, std::string* back) {
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(service, &in) != STATUS_OK) return false;
  AParcel* out = nullptr;
  const bool ok =
      AParcel_writeString(in, text.data(), static_cast<int32_t>(text.size())) == STATUS_OK &&
      AIBinder_transact(service, kEcho, &in, &out, 0) == STATUS_OK &&
      AParcel_readString(out, back, stringAllocator) == STATUS_OK && back->size() == text.size();
  AParcel_delete(in);
  AParcel_delete(out);
  return ok;
}

// Seconds for `calls` one-way calls with a kSmall-byte String, until the service has run them
// all (`*sent` counts the session's calls so far); < 0 on failure.
inline double onewayBatch(AIBinder* service, int calls, int64_t* sent) {
  const std::string text(kSmall, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    AParcel* in = nullptr;
    AParcel* out = nullptr;
    if (AIBinder_prepareTransaction(service, &in) != STATUS_OK ||
        AParcel_writeString(in, text.data(), static_cast<int32_t>(text.size())) != STATUS_OK ||
        AIBinder_transact(service, kCount, &in, &out, FLAG_ONEWAY) != STATUS_OK) {
      AParcel_delete(in);
      return -1;
    }
    AParcel_delete(out);
  }
  *sent += calls;
  AParcel* in = nullptr;
  AParcel* out = nullptr;
  if (AIBinder_prepareTransaction(service, &in) != STATUS_OK ||
      AParcel_writeInt64(in, *sent) != STATUS_OK ||
      AIBinder_transact(service, kWaitCount, &in, &out, 0) != STATUS_OK) {
    AParcel_delete(in);
    return -1;
  }
  AParcel_delete(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
