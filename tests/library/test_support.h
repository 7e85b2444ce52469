// Helpers shared by the library tests: a transaction log fed by the runtime's observer hook, and
// hand-built requests for feeding handlers bytes that no proxy would write.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <binder_host/testing.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ztchip_test {

struct SeenTransaction {
  transaction_code_t code;
  binder_flags_t flags;
  std::vector<uint8_t> request;
};

// Records every transaction of the process while it lives.
class TransactionLog {
 public:
  TransactionLog() { ABinderHost_setTransactionObserver(&TransactionLog::observe, this); }
  ~TransactionLog() { ABinderHost_setTransactionObserver(nullptr, nullptr); }
  TransactionLog(const TransactionLog&) = delete;
  TransactionLog& operator=(const TransactionLog&) = delete;

  std::vector<SeenTransaction> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(seen_, {});
  }

 private:
  static void observe(void* cookie, AIBinder*, transaction_code_t code, const AParcel* request,
                      binder_flags_t flags) {
    auto* self = static_cast<TransactionLog*>(cookie);
    const uint8_t* data = ABinderHost_parcelData(request);
    std::vector<uint8_t> bytes(data, data + AParcel_getDataSize(request));
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->seen_.push_back({code, flags, std::move(bytes)});
  }
  std::mutex mutex_;
  std::vector<SeenTransaction> seen_;
};

struct RawReply {
  binder_status_t status;
  int32_t replySize;
  AParcel* reply;  // owned by RawReply
  RawReply(binder_status_t s, AParcel* r)
      : status(s), replySize(r ? AParcel_getDataSize(r) : 0), reply(r) {}
  RawReply(RawReply&& other) noexcept
      : status(other.status),
        replySize(other.replySize),
        reply(std::exchange(other.reply, nullptr)) {}
  ~RawReply() { AParcel_delete(reply); }
};

// Prepares a request on `binder` (interface token included), lets `write` fill it and transacts.
inline RawReply transactRaw(AIBinder* binder, transaction_code_t code,
                            const std::function<void(AParcel*)>& write, binder_flags_t flags = 0) {
  AParcel* in = nullptr;
  EXPECT_EQ(AIBinder_prepareTransaction(binder, &in), STATUS_OK);
  if (write) write(in);
  AParcel* out = nullptr;
  binder_status_t status = AIBinder_transact(binder, code, &in, &out, flags);
  EXPECT_EQ(in, nullptr);
  if (out != nullptr) {
    EXPECT_EQ(AParcel_setDataPosition(out, 0), STATUS_OK);
  }
  return RawReply(status, out);
}

// A parcel rebuilt from bytes a proxy wrote, positioned after the interface token.
inline AParcel* requestAfterToken(const SeenTransaction& seen) {
  AParcel* parcel = ABinderHost_parcelFromBytes(seen.request.data(), seen.request.size());
  std::string token;
  EXPECT_EQ(AParcel_readString(parcel, &token,
                               [](void* s, int32_t length, char** buffer) {
                                 if (length <= 0) return false;
                                 auto* str = static_cast<std::string*>(s);
                                 str->resize(length - 1);
                                 *buffer = &(*str)[0];
                                 return true;
                               }),
            STATUS_OK);
  return parcel;
}

// A binder of a class of its own whose handler answers every transaction with one code.
class FailingBinder {
 public:
  explicit FailingBinder(binder_status_t answer) {
    static std::atomic<binder_status_t> current{STATUS_OK};
    static AIBinder_Class* clazz = AIBinder_Class_define(
        "test.Failing", [](void* args) { return args; }, [](void*) {},
        [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
          return current.load();
        });
    current = answer;
    binder_.set(AIBinder_new(clazz, nullptr));
  }
  const ::ndk::SpAIBinder& binder() const { return binder_; }

 private:
  ::ndk::SpAIBinder binder_;
};

}  // namespace ztchip_test
