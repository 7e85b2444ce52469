// SocketPairConnection: serves an implementation over one end of a socket pair in this process and
// gives a proxy on the other end, so a client's test takes the real wire path (parcels, the
// transport, the service's threads) without starting a service process.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_status.h>
#include <binder_host/transport.h>
#include <sys/socket.h>

#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

namespace internal {
template <typename Interface>
Interface* interfaceOf(::ndk::BnCInterface<Interface>*);
}  // namespace internal

// The interface that an implementation (a class derived from a Bn class) implements.
template <typename Service>
using InterfaceOf =
    std::remove_pointer_t<decltype(internal::interfaceOf(std::declval<Service*>()))>;

// Threads: the service's methods run on the transport's threads, as in a service process (one-way
// calls one at a time and in order, two-way calls several at once); calls through remote() may
// come from any thread. Lifetime: the destructor (or disconnect()) ends the session and returns
// once no method of the service runs any more and the session has let go of the service; from
// then on calls through remote() return STATUS_DEAD_OBJECT, as after a service's exit.
template <typename Interface>
class SocketPairConnection {
 public:
  explicit SocketPairConnection(const std::shared_ptr<Interface>& service) {
    if (service == nullptr) {
      status_ = STATUS_UNEXPECTED_NULL;
      return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      status_ = STATUS_NO_MEMORY;  // out of descriptors or buffers
      return;
    }
    // The serving thread returns when the session ends; its failure to start shows on this side
    // as well, because both ends must complete the handshake.
    serving_ = std::thread([fd = fds[1], binder = service->asBinder()] {
      (void)ABinderHost_serveSocketPair(fd, binder.get());
    });
    AIBinder* root = nullptr;
    status_ = ABinderHost_joinSocketPair(fds[0], nullptr, &root);
    root_.set(root);
    if (status_ != STATUS_OK) return;
    remote_ = Interface::fromBinder(root_);
    if (remote_ == nullptr) status_ = STATUS_BAD_TYPE;
  }

  SocketPairConnection(const SocketPairConnection&) = delete;
  SocketPairConnection& operator=(const SocketPairConnection&) = delete;

  ~SocketPairConnection() { disconnect(); }

  // STATUS_OK once both ends are joined; otherwise why not, and remote() is null.
  binder_status_t status() const { return status_; }

  // The proxy of the served implementation: every call on it is a transaction over the socket.
  const std::shared_ptr<Interface>& remote() const { return remote_; }

  // Ends the session as a service that went away would; waits as the destructor does. Must not be
  // called from a method of the served implementation.
  void disconnect() {
    if (root_.get() != nullptr) (void)ABinderHost_disconnect(root_.get());
    if (serving_.joinable()) serving_.join();
  }

 private:
  binder_status_t status_ = STATUS_UNKNOWN_ERROR;
  ::ndk::SpAIBinder root_;
  std::shared_ptr<Interface> remote_;
  std::thread serving_;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
