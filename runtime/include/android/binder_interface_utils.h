// Interface objects: shared ownership through SharedRefBase, the ICInterface root of every
// interface, and the proxy (BpCInterface) and stub (BnCInterface) bases.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_shell.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace ndk {

// A heap object owned through std::shared_ptr, created only by make<T>(): the class-level
// operator new is private, so `new T` and std::make_unique<T> do not compile, and an object that
// make() did not create (std::make_shared, a stack object) aborts when it is destroyed.
class SharedRefBase {
 public:
  SharedRefBase() {}
  virtual ~SharedRefBase() {
    if (!madeByMake_) {
      abortWith("ndk::SharedRefBase: object destroyed that was not created by make()");
    }
    if (!thisWeak_.expired()) {
      abortWith("ndk::SharedRefBase: object destroyed while a shared_ptr still owns it");
    }
  }
  SharedRefBase(const SharedRefBase&) = delete;
  SharedRefBase& operator=(const SharedRefBase&) = delete;

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    std::shared_ptr<T> owner(t);
    SharedRefBase* base = t;
    base->madeByMake_ = true;
    base->thisWeak_ = owner;
    return owner;
  }

  // Null once the last owner is gone (during destruction).
  std::shared_ptr<SharedRefBase> ref() { return thisWeak_.lock(); }
  template <class C>
  std::shared_ptr<C> ref() {
    return std::static_pointer_cast<C>(ref());
  }

  static void operator delete(void* p) { ::operator delete(p); }

 private:
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new[](size_t size) = delete;

  [[noreturn]] static void abortWith(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }

  std::weak_ptr<SharedRefBase> thisWeak_;
  bool madeByMake_ = false;
};

// The root of every interface object. A local binder of a class made by defineClass holds, as its
// user data, an ICInterfaceData that shares ownership of the object it was created for.
class ICInterface : public SharedRefBase {
 public:
  ICInterface() {}
  virtual ~ICInterface() {}

  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  virtual binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*numArgs*/) {
    return STATUS_OK;
  }
  virtual binder_status_t handleShellCommand(int /*in*/, int /*out*/, int /*err*/,
                                             const char** /*argv*/, uint32_t /*argc*/) {
    return STATUS_OK;
  }

  // Null when the definition is refused.
  static AIBinder_Class* defineClass(const char* descriptor, AIBinder_Class_onTransact onTransact);
  // The object of a local binder of such a class; null for a null binder or one without user
  // data. Checks no type: call it only after AIBinder_associateClass succeeded for the class.
  static std::shared_ptr<ICInterface> asInterface(AIBinder* binder);

 private:
  class ICInterfaceData {
   public:
    std::shared_ptr<ICInterface> interface;

    static std::shared_ptr<ICInterface> getInterface(AIBinder* binder);
    static void* onCreate(void* args);
    static void onDestroy(void* userData);
    static binder_status_t onDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs);
    static binder_status_t handleShellCommand(AIBinder* binder, int in, int out, int err,
                                              const char** argv, uint32_t argc);
  };
};

inline AIBinder_Class* ICInterface::defineClass(const char* descriptor,
                                                AIBinder_Class_onTransact onTransact) {
  AIBinder_Class* clazz = AIBinder_Class_define(descriptor, ICInterfaceData::onCreate,
                                                ICInterfaceData::onDestroy, onTransact);
  if (clazz == nullptr) return nullptr;
  AIBinder_Class_setOnDump(clazz, ICInterfaceData::onDump);
  AIBinder_Class_setHandleShellCommand(clazz, ICInterfaceData::handleShellCommand);
  return clazz;
}

inline std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
  return ICInterfaceData::getInterface(binder);
}

inline std::shared_ptr<ICInterface> ICInterface::ICInterfaceData::getInterface(AIBinder* binder) {
  if (binder == nullptr) return nullptr;
  void* userData = AIBinder_getUserData(binder);
  if (userData == nullptr) return nullptr;
  return static_cast<ICInterfaceData*>(userData)->interface;
}

inline void* ICInterface::ICInterfaceData::onCreate(void* args) {
  std::shared_ptr<ICInterface> object = static_cast<ICInterface*>(args)->ref<ICInterface>();
  return new ICInterfaceData{std::move(object)};
}

inline void ICInterface::ICInterfaceData::onDestroy(void* userData) {
  delete static_cast<ICInterfaceData*>(userData);
}

inline binder_status_t ICInterface::ICInterfaceData::onDump(AIBinder* binder, int fd,
                                                            const char** args, uint32_t numArgs) {
  std::shared_ptr<ICInterface> object = getInterface(binder);
  return object ? object->dump(fd, args, numArgs) : STATUS_DEAD_OBJECT;
}

inline binder_status_t ICInterface::ICInterfaceData::handleShellCommand(AIBinder* binder, int in,
                                                                        int out, int err,
                                                                        const char** argv,
                                                                        uint32_t argc) {
  std::shared_ptr<ICInterface> object = getInterface(binder);
  return object ? object->handleShellCommand(in, out, err, argv, argc) : STATUS_DEAD_OBJECT;
}

// The client side of an interface: holds the remote binder for its whole life.
template <typename INTERFACE>
class BpCInterface : public INTERFACE {
 public:
  explicit BpCInterface(const SpAIBinder& binder) : binder_(binder) {}
  virtual ~BpCInterface() {}

  SpAIBinder asBinder() final { return binder_; }
  bool isRemote() final { return AIBinder_isRemote(binder_.get()); }
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    return AIBinder_dump(asBinder().get(), fd, args, numArgs);
  }

 private:
  SpAIBinder binder_;
};

// The serving side of an interface. The local binder is made on demand and only weakly referenced
// here (the binder owns the object, not the other way round); while any strong reference to it
// exists, asBinder returns that same binder, and once it is gone the next call makes a new one.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  BnCInterface() {}
  virtual ~BnCInterface() { AIBinder_Weak_delete(weak_binder); }

  SpAIBinder asBinder() final;
  bool isRemote() final { return false; }

  static std::string makeServiceName(std::string_view instance) {
    return std::string(INTERFACE::descriptor) + "/" + std::string(instance);
  }

 protected:
  // Makes a new local binder for this object; called with binder_mutex held.
  virtual SpAIBinder createBinder() = 0;

 private:
  std::mutex binder_mutex;
  AIBinder_Weak* weak_binder = nullptr;
};

template <typename INTERFACE>
SpAIBinder BnCInterface<INTERFACE>::asBinder() {
  std::lock_guard<std::mutex> lock(binder_mutex);
  SpAIBinder binder;
  if (weak_binder != nullptr) binder.set(AIBinder_Weak_promote(weak_binder));
  if (binder.get() == nullptr) {
    binder = createBinder();
    AIBinder_Weak_delete(weak_binder);
    weak_binder = AIBinder_Weak_new(binder.get());
  }
  return binder;
}

}  // namespace ndk
