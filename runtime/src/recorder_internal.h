// The recorder's hooks on the transaction paths: AIBinder_transact for what this process sends,
// the transport's serving path for what it receives. Each costs one relaxed atomic load while
// nothing records.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>

#include "binder_internal.h"

namespace binder_host::recording {

extern std::atomic<bool> gRecording;

struct Start {
  uint64_t realtimeNs = 0;  // 0: not recording
  uint64_t monotonicNs = 0;
};
Start startNow();

// Taken before the transaction runs.
inline Start transactionStart() {
  return gRecording.load(std::memory_order_relaxed) ? startNow() : Start{};
}

// `reply` is null for a one-way call. Never fails: a record that cannot be made is dropped.
void record(const Start& start, bool received, CallingIdentity peer, uint64_t target,
            transaction_code_t code, binder_flags_t flags, const AParcel& request,
            const AParcel* reply, binder_status_t status);

// This process, as the recorder saw it when it started (no system call per record).
CallingIdentity recordingProcess();

inline void recordSent(const Start& start, const AIBinder& binder, transaction_code_t code,
                       binder_flags_t flags, const AParcel& request, const AParcel* reply,
                       binder_status_t status) {
  if (start.realtimeNs == 0) return;
  const BinderLocation where =
      binder.isRemote() ? binder.location() : BinderLocation{recordingProcess(), 0};
  record(start, false, where.process, where.object, code, flags, request, reply, status);
}

inline void recordReceived(const Start& start, CallingIdentity peer, uint64_t target,
                           transaction_code_t code, binder_flags_t flags, const AParcel& request,
                           const AParcel* reply, binder_status_t status) {
  if (start.realtimeNs == 0) return;
  record(start, true, peer, target, code, flags, request, reply, status);
}

}  // namespace binder_host::recording
