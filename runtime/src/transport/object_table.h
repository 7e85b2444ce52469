// The binders one session shares with its peer, in both directions, and the counts that decide
// when each may go. No I/O: the session sends what the table returns.
//
// Exports: a local binder sent to the peer gets a per-session id; the table holds one strong
// reference to it and counts the sends. The peer keeps one handle per id and, when its last
// reference goes, reports how many sends it received and how many times it sent the handle back;
// the owner subtracts and drops its reference once the sends are all released and every announced
// return has arrived, so a release crossing a new send, or a reply carrying the handle back that
// arrives after the release, loses nothing.
// Imports: one ImportedBinder per id of the peer's, so the same object gives the same handle here.
// A handle that travels back to its owner arrives as the original local binder.
//
// Thread: every member takes the table's lock; binders are released after it is let go.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "binder_internal.h"
#include "parcel_internal.h"
#include "transport/frame.h"

namespace binder_host::transport {

class ObjectTable;

// A binder that stands here for an object of the peer. Its last strong reference must end in
// ObjectTable::forgetHandle (the session's remote binder does that, and tests' handles too).
class ImportedBinder : public AIBinder {
 public:
  uint64_t id() const { return id_; }
  const ObjectTable* table() const { return table_; }

 protected:
  ImportedBinder(const ObjectTable* table, uint64_t id)
      : AIBinder(nullptr), table_(table), id_(id) {}

 private:
  friend class ObjectTable;
  const ObjectTable* const table_;
  const uint64_t id_;
  uint32_t received_ = 1;  // guarded by the table's mutex
  uint32_t returned_ = 0;  // likewise: sends of this handle back to its owner
};

class ObjectTable {
 public:
  // Makes the handle of a newly imported id (with one strong reference), or null without memory.
  using HandleFactory = std::function<ImportedBinder*(uint64_t id)>;
  explicit ObjectTable(HandleFactory makeHandle) : makeHandle_(std::move(makeHandle)) {}
  ObjectTable(const ObjectTable&) = delete;
  ObjectTable& operator=(const ObjectTable&) = delete;

  // The wire objects of an outgoing parcel: local binders are exported (counted as sent), handles
  // of this table go back as receiver objects. STATUS_INVALID_OPERATION for a handle of another
  // session (only its own session knows the object), STATUS_DEAD_OBJECT once closed.
  [[nodiscard]] binder_status_t exportObjects(const AParcel& parcel,
                                              std::vector<WireObject>* objects);
  // The binders of an incoming frame's objects, in order. False when the frame names an object
  // the peer was never given (the peer is broken or hostile); what was imported is released.
  [[nodiscard]] bool importObjects(const std::vector<WireObject>& objects,
                                   std::vector<AParcel::Object>* out);
  // One sender object: the peer's handle to its object `id`.
  StrongBinder importHandle(uint64_t id);
  // The exported binder with this id (the target of an incoming transaction), or null.
  StrongBinder findExport(uint64_t id);

  // The handle's last reference went: its release for the peer, or nothing when the table is
  // closed or the id has a newer handle already (which reports for both).
  std::optional<WireRelease> forgetHandle(ImportedBinder* handle);
  // The peer's releases. False when one does not match what it was sent.
  [[nodiscard]] bool applyReleases(const std::vector<WireRelease>& releases);

  // Ends the table: later exports and imports fail. Gives the handles still alive (to notify
  // their death) and the exported binders (to drop after that), to release after the lock.
  void close(std::vector<StrongBinder>* handles, std::vector<StrongBinder>* exported);

  size_t exportCount() const;
  size_t importCount() const;

 private:
  struct Export {
    uint64_t id;
    uint64_t sent = 0;              // sends not yet matched by a release
    uint64_t returnsAnnounced = 0;  // returns the peer's releases reported
    uint64_t returnsSeen = 0;       // returns that arrived here
    StrongBinder binder;
  };
  // The peer sends our object back; counted against its releases.
  StrongBinder takeReturned(uint64_t id, std::vector<StrongBinder>* drop);
  StrongBinder importLocked(uint64_t id);
  void eraseIfDone(std::unordered_map<AIBinder*, Export>::iterator it,
                   std::vector<StrongBinder>* drop);

  const HandleFactory makeHandle_;
  // Shared by the lookups of every served call; taken alone by anything that changes the table.
  mutable std::shared_mutex mutex_;
  bool closed_ = false;
  uint64_t nextExportId_ = 1;
  std::unordered_map<AIBinder*, Export> exports_;
  std::unordered_map<uint64_t, AIBinder*> exportIds_;
  std::unordered_map<uint64_t, ImportedBinder*> imports_;  // raw: a handle removes itself
};

}  // namespace binder_host::transport
