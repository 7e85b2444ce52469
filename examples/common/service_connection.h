// A client's connection to a chip service at a socket path or a network address.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <android/binder_auto_utils.h>
#include <binder_host/transport.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace ztchip_example {

// Not thread-safe itself; the service proxy it hands out may be used from any thread.
class ServiceConnection {
 public:
  ServiceConnection() = default;
  ~ServiceConnection() { close(); }
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // STATUS_OK; the transport's code (STATUS_NAME_NOT_FOUND when no service listens at `path`,
  // STATUS_PERMISSION_DENIED when it runs as another user than `serverUid` or root, who is then
  // in refusedServerUid()); or STATUS_BAD_TYPE when what answers there is not a chip service.
  binder_status_t open(const std::string& path, uid_t serverUid);
  // A service of this process's own user (or root).
  binder_status_t open(const std::string& path) { return open(path, geteuid()); }
  // The user of the server that open() refused, or (uid_t)-1.
  uid_t refusedServerUid() const { return refusedServerUid_; }
  // As open(), for an address (a path, unix:PATH or tcp:HOST:PORT) with the options of a TCP one.
  // A Unix one is better opened with open(unixPathOf(address)), which checks the service's user.
  binder_status_t openAddress(const std::string& address,
                              const ABinderHost_NetworkOptions& options);
  // The socket path that an address names (unix:PATH, or a bare path); nullopt for tcp:.
  static std::optional<std::string> unixPathOf(const std::string& address);
  // Ends the session at once, as a client's exit would: the service gets a death notice for the
  // callbacks this process registered and drops them. Proxies of the session fail from then on.
  void close();

  const std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat>& service()
      const {
    return service_;
  }
  AIBinder* binder() const { return root_.get(); }

 private:
  binder_status_t adopt(AIBinder* root);

  ndk::SpAIBinder root_;
  std::shared_ptr<aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat> service_;
  uid_t refusedServerUid_ = static_cast<uid_t>(-1);
};

}  // namespace ztchip_example
