// The binder that stands in this process for an object of a peer process: transactions go to
// its session, death recipients fire when the session ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/object_table.h"

namespace binder_host::transport {

class Session;
struct DeathLink;  // one linkToDeath; see remote_binder.cpp

class RemoteBinder final : public ImportedBinder {
 public:
  RemoteBinder(std::shared_ptr<Session> session, const ObjectTable* table, uint64_t id);

  bool isRemote() const override { return true; }
  bool isAlive() const override;
  binder_status_t ping() override;
  binder_status_t transact(transaction_code_t code, const AParcel& in, AParcel& out,
                           binder_flags_t flags) override;
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;
  bool associateClass(const AIBinder_Class* clazz) override;
  binder_status_t linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  binder_status_t unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) override;
  void* getUserData() const override { return nullptr; }
  BinderLocation location() const override;

  const std::shared_ptr<Session>& session() const { return session_; }
  // Runs each linked recipient once; called by the session when it ends.
  void notifyDeath();

 protected:
  void onLastStrongRef() override;

 private:
  const std::shared_ptr<Session> session_;

  std::mutex linksMutex_;
  bool dead_ = false;
  std::vector<std::shared_ptr<DeathLink>> links_;

  std::mutex descriptorMutex_;  // held across the one query, so concurrent askers wait for it
  bool haveDescriptor_ = false;
  std::string descriptor_;
};

}  // namespace binder_host::transport
