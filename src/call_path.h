// The one call path that every method of every interface takes.
//
// A method is described once, by `Method<&I::name, code, kind>`: its signature comes from the
// member pointer, so the proxy and the handler cannot disagree on the order or types of the
// arguments. Pointer parameters are results (read back after the status header); all others are
// in-arguments, written in declaration order.
//
// Proxy side (`call`): prepare the request (the runtime writes the interface token), write the
// in-arguments, transact; STATUS_UNKNOWN_TRANSACTION with an installed default implementation hands
// the call to it with the caller's own arguments; a one-way call then reports only that the runtime
// took the transaction; a two-way call reads the status header and, when it is ok, the result.
//
// Serving side (`serve`): read every in-argument into a fresh local (results start 0 or empty),
// call the implementation only when all of them were read, then for a two-way method write the
// status header and, when the status is ok, the result. A one-way method's status is dropped.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_stability.h>
#include <android/binder_status.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::internal {

enum Kind : bool { kTwoWay = false, kOneway = true };

inline constexpr transaction_code_t kGetInterfaceVersionCode = 0xFFFFFF;
inline constexpr transaction_code_t kGetInterfaceHashCode = 0xFFFFFE;

inline ::ndk::ScopedAStatus statusFromCode(binder_status_t code) {
  return ::ndk::ScopedAStatus(AStatus_fromStatus(code));
}
inline ::ndk::ScopedAStatus unknownTransaction() {
  return statusFromCode(STATUS_UNKNOWN_TRANSACTION);
}
template <class T, class V>
::ndk::ScopedAStatus okWith(T* out, V&& value) {
  *out = std::forward<V>(value);
  return ::ndk::ScopedAStatus(AStatus_newOk());
}

template <class Arg>
inline constexpr bool kIsResult = std::is_pointer_v<Arg>;

// The local that the handler reads an argument into, or that receives a result.
template <class Arg>
using Local = std::conditional_t<kIsResult<Arg>, std::remove_pointer_t<Arg>,
                                 std::remove_cv_t<std::remove_reference_t<Arg>>>;

template <class Sig, Sig Fn, transaction_code_t Code, Kind K>
struct MethodImpl;

template <class I, class... Args, ::ndk::ScopedAStatus (I::*Fn)(Args...), transaction_code_t Code,
          Kind K>
struct MethodImpl<::ndk::ScopedAStatus (I::*)(Args...), Fn, Code, K> {
  static constexpr transaction_code_t code = Code;
  static constexpr binder_flags_t flags =
      static_cast<binder_flags_t>(FLAG_PRIVATE_VENDOR) |
      (K == kOneway ? static_cast<binder_flags_t>(FLAG_ONEWAY) : binder_flags_t{0});
  static_assert(K == kTwoWay || !(kIsResult<Args> || ...), "a one-way method has no result");

  // `remoteAnswered`, when given, is set only when the remote side itself answered with an ok
  // status and the results were read: the proxy caches are filled on that condition alone.
  template <class Proxy>
  static ::ndk::ScopedAStatus call(Proxy* proxy, Args... args, bool* remoteAnswered = nullptr) {
    const ::ndk::SpAIBinder binder = proxy->asBinder();
    ::ndk::ScopedAParcel request;
    ::ndk::ScopedAParcel reply;
    binder_status_t status = AIBinder_prepareTransaction(binder.get(), request.getR());
    if (status == STATUS_OK) status = writeArguments(request.get(), args...);
    if (status != STATUS_OK) return statusFromCode(status);

    status = AIBinder_transact(binder.get(), Code, request.getR(), reply.getR(), flags);
    if (status == STATUS_UNKNOWN_TRANSACTION) {
      if (const std::shared_ptr<I>& fallback = I::getDefaultImpl()) {
        return (fallback.get()->*Fn)(args...);
      }
    }
    if (status != STATUS_OK) return statusFromCode(status);
    if constexpr (K == kOneway) {
      return statusFromCode(STATUS_OK);
    } else {
      ::ndk::ScopedAStatus remote;
      status = AParcel_readStatusHeader(reply.get(), remote.getR());
      if (status != STATUS_OK) return statusFromCode(status);
      if (!remote.isOk()) return remote;
      status = readResults(reply.get(), args...);
      if (status != STATUS_OK) return statusFromCode(status);
      if (remoteAnswered != nullptr) *remoteAnswered = true;
      return remote;  // ok, as read
    }
  }

  static binder_status_t serve(I* impl, const AParcel* in, AParcel* out) {
    if (impl == nullptr) return STATUS_DEAD_OBJECT;
    std::tuple<Local<Args>...> locals{};
    return serveWith(*impl, in, out, locals, std::index_sequence_for<Args...>{});
  }

 private:
  [[nodiscard]] static binder_status_t writeArguments(AParcel* parcel, Args... args) {
    binder_status_t status = STATUS_OK;
    auto writeOne = [&](auto&& arg) {
      if constexpr (!std::is_pointer_v<std::remove_reference_t<decltype(arg)>>) {
        if (status == STATUS_OK) status = writeValue(parcel, arg);
      }
    };
    (writeOne(args), ...);
    return status;
  }

  [[nodiscard]] static binder_status_t readResults(const AParcel* parcel, Args... args) {
    binder_status_t status = STATUS_OK;
    auto readOne = [&](auto&& arg) {
      if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(arg)>>) {
        if (status == STATUS_OK) status = readValue(parcel, arg);
      }
    };
    (readOne(args), ...);
    return status;
  }

  template <size_t... Is>
  static binder_status_t serveWith(I& impl, const AParcel* in, AParcel* out,
                                   std::tuple<Local<Args>...>& locals, std::index_sequence<Is...>) {
    binder_status_t status = STATUS_OK;
    auto readOne = [&](auto& local, auto isResult) {
      if constexpr (!decltype(isResult)::value) {
        if (status == STATUS_OK) status = readValue(in, &local);
      }
    };
    (readOne(std::get<Is>(locals), std::bool_constant<kIsResult<Args>>{}), ...);
    if (status != STATUS_OK) return status;

    ::ndk::ScopedAStatus result = (impl.*Fn)(pass<Args>(std::get<Is>(locals))...);
    if constexpr (K == kOneway) {
      return STATUS_OK;
    } else {
      status = AParcel_writeStatusHeader(out, result.get());
      if (status != STATUS_OK || !result.isOk()) return status;
      auto writeOne = [&](const auto& local, auto isResult) {
        if constexpr (decltype(isResult)::value) {
          if (status == STATUS_OK) status = writeValue(out, local);
        }
      };
      (writeOne(std::get<Is>(locals), std::bool_constant<kIsResult<Args>>{}), ...);
      return status;
    }
  }

  template <class Arg>
  static decltype(auto) pass(Local<Arg>& local) {
    if constexpr (kIsResult<Arg>) {
      return &local;
    } else {
      return static_cast<const Local<Arg>&>(local);
    }
  }
};

template <auto Fn, transaction_code_t Code, Kind K>
using Method = MethodImpl<decltype(Fn), Fn, Code, K>;

// getInterfaceVersion and getInterfaceHash of a proxy: asked once, then answered from the cache.
// A default implementation's answer (the remote side refused the code) is never cached.
template <class I, class Proxy>
::ndk::ScopedAStatus cachedInterfaceVersion(Proxy* proxy, int32_t* out) {
  if (int32_t cached = proxy->cached_version.load(std::memory_order_relaxed); cached != -1) {
    *out = cached;
    return statusFromCode(STATUS_OK);
  }
  bool remoteAnswered = false;
  ::ndk::ScopedAStatus status =
      Method<&I::getInterfaceVersion, kGetInterfaceVersionCode, kTwoWay>::call(proxy, out,
                                                                               &remoteAnswered);
  if (remoteAnswered) proxy->cached_version.store(*out, std::memory_order_relaxed);
  return status;
}

template <class I, class Proxy>
::ndk::ScopedAStatus cachedInterfaceHash(Proxy* proxy, std::string* out) {
  std::lock_guard<std::mutex> lock(proxy->cached_hash_mutex);
  if (proxy->cached_hash != "-1") {
    *out = proxy->cached_hash;
    return statusFromCode(STATUS_OK);
  }
  bool remoteAnswered = false;
  ::ndk::ScopedAStatus status = Method<&I::getInterfaceHash, kGetInterfaceHashCode, kTwoWay>::call(
      proxy, out, &remoteAnswered);
  if (remoteAnswered) proxy->cached_hash = *out;
  return status;
}

// The handler frame: meta-transactions are answered here without the implementation; method codes
// go to `dispatch(impl)`, which returns STATUS_UNKNOWN_TRANSACTION for codes it does not know.
template <class I, class Dispatch>
binder_status_t onTransact(AIBinder* binder, transaction_code_t code, AParcel* out,
                           Dispatch&& dispatch) {
  if (code == kGetInterfaceVersionCode || code == kGetInterfaceHashCode) {
    ::ndk::ScopedAStatus ok(AStatus_newOk());
    if (binder_status_t status = AParcel_writeStatusHeader(out, ok.get()); status != STATUS_OK) {
      return status;
    }
    if (code == kGetInterfaceVersionCode) return AParcel_writeInt32(out, kInterfaceVersion);
    const std::string hash = I::hash;
    return AParcel_writeString(out, hash.c_str(), static_cast<int32_t>(hash.size()));
  }
  // One reference held for the call, without a second copy to cast it.
  const std::shared_ptr<::ndk::ICInterface> impl =
      binder != nullptr ? ::ndk::ICInterface::asInterface(binder) : nullptr;
  return dispatch(static_cast<I*>(impl.get()));
}

// The static functions that every interface class has, written once.
template <class I, class Proxy>
std::shared_ptr<I> fromBinder(const ::ndk::SpAIBinder& binder, const AIBinder_Class* clazz) {
  if (!AIBinder_associateClass(binder.get(), clazz)) return nullptr;
  if (std::shared_ptr<::ndk::ICInterface> local = ::ndk::ICInterface::asInterface(binder.get())) {
    return std::static_pointer_cast<I>(local);
  }
  return ::ndk::SharedRefBase::make<Proxy>(binder);
}

template <class I>
binder_status_t writeInterface(AParcel* parcel, const std::shared_ptr<I>& instance) {
  if (!instance) return AParcel_writeStrongBinder(parcel, nullptr);
  return AParcel_writeStrongBinder(parcel, instance->asBinder().get());
}

template <class I>
binder_status_t readInterface(const AParcel* parcel, std::shared_ptr<I>* instance) {
  ::ndk::SpAIBinder binder;
  if (binder_status_t status = AParcel_readStrongBinder(parcel, binder.getR());
      status != STATUS_OK) {
    return status;
  }
  *instance = I::fromBinder(binder);
  return STATUS_OK;
}

template <class I>
bool setDefault(std::shared_ptr<I>& slot, const std::shared_ptr<I>& impl) {
  if (!impl) return false;
  slot = impl;
  return true;
}

// A stub's local binder: its user data shares ownership of the stub; marked stable for the
// vendor interface as every binder of this package is.
inline ::ndk::SpAIBinder newLocalBinder(const AIBinder_Class* clazz, ::ndk::ICInterface* stub) {
  AIBinder* binder = AIBinder_new(clazz, static_cast<void*>(stub));
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ::ndk::SpAIBinder(binder);
}

inline AIBinder_Class* defineClass(const char* descriptor, AIBinder_Class_onTransact onTransact) {
  return ::ndk::ICInterface::defineClass(descriptor, onTransact);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::internal
