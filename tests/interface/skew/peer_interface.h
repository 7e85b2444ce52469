// What every interface class of a skew-test peer has, written once over the library's own call
// path (src/call_path.h): the static members, a proxy base with the meta caches, a stub base.
// A peer is built from its own definition: its version and hash come from its generated
// InterfaceHash.h, each method's code and kind from its generated method table. It declares only
// the methods that the tests use; a method its definition lacks does not compile.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/RecordFields.h>
#include <ztchipsrvsat_method_table.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "call_path.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer {

// The row of `interfaceName`.`name` in this peer's definition; evaluated at compile time, a name
// that the definition lacks is an error there. (No pointer comparison: gcc's -fsanitize=undefined
// keeps those out of constant expressions.)
constexpr ztchipsrvsat_definition::MethodRow defined(std::string_view interfaceName,
                                                     std::string_view name) {
  for (const ztchipsrvsat_definition::MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (interfaceName == row.interfaceName && name == row.name) return row;
  }
  throw "not a method of this peer's definition";
}

template <auto Fn, uint32_t Code, bool Oneway>
using Method = internal::Method<Fn, Code, Oneway ? internal::kOneway : internal::kTwoWay>;

// Base of a peer's interface class I, whose proxy is P. I provides `descriptor` and `onTransact`.
template <class I, class P>
class Interface : public ::ndk::ICInterface {
 public:
  static inline const std::string hash = kInterfaceHash;

  static std::shared_ptr<I> fromBinder(const ::ndk::SpAIBinder& binder) {
    return internal::fromBinder<I, P>(binder, binderClass());
  }
  static binder_status_t writeToParcel(AParcel* parcel, const std::shared_ptr<I>& instance) {
    return internal::writeInterface(parcel, instance);
  }
  static binder_status_t readFromParcel(const AParcel* parcel, std::shared_ptr<I>* instance) {
    return internal::readInterface(parcel, instance);
  }
  static bool setDefaultImpl(const std::shared_ptr<I>& impl) {
    return internal::setDefault(defaultSlot(), impl);
  }
  static const std::shared_ptr<I>& getDefaultImpl() { return defaultSlot(); }
  static const AIBinder_Class* binderClass() {
    static AIBinder_Class* const clazz = internal::defineClass(I::descriptor, &I::onTransact);
    return clazz;
  }

 private:
  static std::shared_ptr<I>& defaultSlot() {
    static std::shared_ptr<I> slot;
    return slot;
  }
};

template <class I>
class Proxy : public ::ndk::BpCInterface<I> {
 public:
  explicit Proxy(const ::ndk::SpAIBinder& binder) : ::ndk::BpCInterface<I>(binder) {}

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* out) override {
    return internal::cachedInterfaceVersion<I>(this, out);
  }
  ::ndk::ScopedAStatus getInterfaceHash(std::string* out) override {
    return internal::cachedInterfaceHash<I>(this, out);
  }

  std::atomic<int32_t> cached_version{-1};
  std::string cached_hash = "-1";
  std::mutex cached_hash_mutex;
};

template <class I>
class Stub : public ::ndk::BnCInterface<I> {
 public:
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* out) final {
    return internal::okWith(out, kInterfaceVersion);
  }
  ::ndk::ScopedAStatus getInterfaceHash(std::string* out) final {
    return internal::okWith(out, I::hash);
  }

 protected:
  ::ndk::SpAIBinder createBinder() override {
    return internal::newLocalBinder(I::binderClass(), this);
  }
};

// A record of the peer's own version: written and read by the library's record block.
template <class R>
struct Record {
  binder_status_t readFromParcel(const AParcel* parcel) {
    return internal::readRecord(parcel, static_cast<R*>(this));
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return internal::writeRecord(parcel, *static_cast<const R*>(this));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer
