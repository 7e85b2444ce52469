// Tells ThreadSanitizer about the order that a transaction imposes between the caller's thread and
// the handler's thread, which it cannot see when the two meet through a socket that was passed
// between them (it links only the two ends of a pair it saw created). No code without it.
#pragma once

#include <android/binder_ibinder.h>

#if defined(__SANITIZE_THREAD__)
#define BINDER_HOST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BINDER_HOST_TSAN 1
#endif
#endif

#ifdef BINDER_HOST_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace binder_host {

// What a thread did before it sends a transaction (or a reply) happens before what the thread
// that receives it does afterwards. Keyed by the interface class, the one object that both ends
// share when they are in one process, as in a test that joins both ends of a socket pair.
inline void orderBeforeSending([[maybe_unused]] const AIBinder_Class* clazz) {
#ifdef BINDER_HOST_TSAN
  if (clazz != nullptr) __tsan_release(const_cast<AIBinder_Class*>(clazz));
#endif
}

inline void orderAfterReceiving([[maybe_unused]] const AIBinder_Class* clazz) {
#ifdef BINDER_HOST_TSAN
  if (clazz != nullptr) __tsan_acquire(const_cast<AIBinder_Class*>(clazz));
#endif
}

}  // namespace binder_host
