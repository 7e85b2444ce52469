// A stand-in for a session's remote binder, for tests and fuzzers of the object table alone: its
// last reference ends in the table, and the release it would send is recorded instead.
#pragma once

#include <vector>

#include "transport/object_table.h"

namespace binder_host::transport {

class RecordingHandle final : public ImportedBinder {
 public:
  RecordingHandle(ObjectTable* table, uint64_t id, std::vector<WireRelease>* released)
      : ImportedBinder(table, id), table_(table), released_(released) {}
  bool isRemote() const override { return true; }
  bool isAlive() const override { return true; }
  binder_status_t ping() override { return STATUS_OK; }
  binder_status_t transact(transaction_code_t, const AParcel&, AParcel&, binder_flags_t) override {
    return STATUS_OK;
  }
  binder_status_t dump(int, const char**, uint32_t) override { return STATUS_OK; }
  bool associateClass(const AIBinder_Class*) override { return false; }
  binder_status_t linkToDeath(AIBinder_DeathRecipient*, void*) override { return STATUS_OK; }
  binder_status_t unlinkToDeath(AIBinder_DeathRecipient*, void*) override { return STATUS_OK; }
  void* getUserData() const override { return nullptr; }

 protected:
  void onLastStrongRef() override {
    if (auto release = table_->forgetHandle(this)) released_->push_back(*release);
  }

 private:
  ObjectTable* const table_;
  std::vector<WireRelease>* const released_;
};

}  // namespace binder_host::transport
