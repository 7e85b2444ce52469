// Owners of binder references, statuses and parcels.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstddef>
#include <string>

namespace ndk {

// Owns one strong reference (or none). Copies take one more; there are deliberately no move
// operations, so code written against this class behaves alike on every platform.
class SpAIBinder {
 public:
  SpAIBinder() : binder_(nullptr) {}
  SpAIBinder(std::nullptr_t) : SpAIBinder() {}  // NOLINT(google-explicit-constructor)
  // Adopts a strong reference.
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  SpAIBinder(const SpAIBinder& other) : binder_(other.binder_) { AIBinder_incStrong(binder_); }
  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this != &other) {
      AIBinder_incStrong(other.binder_);
      set(other.binder_);
    }
    return *this;
  }
  ~SpAIBinder() { set(nullptr); }

  AIBinder* get() const { return binder_; }
  // Adopts `binder` and releases the reference held before.
  void set(AIBinder* binder) {
    AIBinder* old = binder_;
    binder_ = binder;
    AIBinder_decStrong(old);
  }
  // For out-parameters that hand over a reference; whatever was held must be released first.
  AIBinder** getR() { return &binder_; }

 private:
  AIBinder* binder_;
};

#define BINDER_HOST_SP_COMPARE(op)                                        \
  inline bool operator op(const SpAIBinder& lhs, const SpAIBinder& rhs) { \
    return lhs.get() op rhs.get();                                        \
  }                                                                       \
  inline bool operator op(const SpAIBinder& lhs, const AIBinder* rhs) {   \
    return lhs.get() op rhs;                                              \
  }
BINDER_HOST_SP_COMPARE(==)
BINDER_HOST_SP_COMPARE(!=)
BINDER_HOST_SP_COMPARE(<)
BINDER_HOST_SP_COMPARE(<=)
BINDER_HOST_SP_COMPARE(>)
BINDER_HOST_SP_COMPARE(>=)
#undef BINDER_HOST_SP_COMPARE

namespace impl {

// A move-only owner that deletes its object with `Delete` (which accepts null).
template <typename T, void (*Delete)(T*)>
class ScopedAResource {
 public:
  // Two explicit constructors, not one with a default argument: only so is `return {};` refused
  // by every compiler.
  explicit ScopedAResource() : t_(nullptr) {}
  explicit ScopedAResource(T* t) : t_(t) {}
  ~ScopedAResource() { Delete(t_); }
  ScopedAResource(ScopedAResource&& other) noexcept : t_(other.release()) {}
  ScopedAResource& operator=(ScopedAResource&& other) noexcept {
    if (this != &other) set(other.release());
    return *this;
  }
  ScopedAResource(const ScopedAResource&) = delete;
  ScopedAResource& operator=(const ScopedAResource&) = delete;

  T* get() const { return t_; }
  // For out-parameters; whatever was held must be released first.
  T** getR() { return &t_; }
  void set(T* t) {
    T* old = t_;
    t_ = t;
    Delete(old);
  }
  [[nodiscard]] T* release() {
    T* t = t_;
    t_ = nullptr;
    return t;
  }

 private:
  T* t_;
};

}  // namespace impl

class ScopedAParcel : public impl::ScopedAResource<AParcel, AParcel_delete> {
 public:
  explicit ScopedAParcel() {}
  explicit ScopedAParcel(AParcel* parcel) : ScopedAResource(parcel) {}
  ScopedAParcel(ScopedAParcel&&) noexcept = default;
  ScopedAParcel& operator=(ScopedAParcel&&) noexcept = default;
};

class ScopedAStatus : public impl::ScopedAResource<AStatus, AStatus_delete> {
 public:
  explicit ScopedAStatus() {}
  explicit ScopedAStatus(AStatus* status) : ScopedAResource(status) {}
  ScopedAStatus(ScopedAStatus&&) noexcept = default;
  ScopedAStatus& operator=(ScopedAStatus&&) noexcept = default;

  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromStatus(binder_status_t status) {
    return ScopedAStatus(AStatus_fromStatus(status));
  }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t error) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(error));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t error, const char* message) {
    return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(error, message));
  }

  bool isOk() const { return AStatus_isOk(get()); }
  binder_status_t getStatus() const { return AStatus_getStatus(get()); }
  binder_exception_t getExceptionCode() const { return AStatus_getExceptionCode(get()); }
  int32_t getServiceSpecificError() const { return AStatus_getServiceSpecificError(get()); }
  const char* getMessage() const { return AStatus_getMessage(get()); }
  std::string getDescription() const {
    const char* description = AStatus_getDescription(get());
    if (description == nullptr) return std::string();
    std::string copy(description);
    AStatus_deleteDescription(description);
    return copy;
  }
};

}  // namespace ndk
