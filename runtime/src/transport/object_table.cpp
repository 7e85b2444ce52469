// The session's object table.
#include "transport/object_table.h"

#include <new>

namespace binder_host::transport {

// Turns the binders of outgoing parcels into ids and the ids of incoming frames back into binders,
// counting both under one mutex. An outgoing parcel is checked in full before the lock is taken,
// so one refused there has counted nothing. An export leaves both of its maps together, through
// eraseIfDone when its counts balance or through close(). Binders given up under the lock go to a
// vector that outlives it, because a handle's last release leads to forgetHandle, which takes the
// same mutex.
binder_status_t ObjectTable::exportObjects(const AParcel& parcel,
                                           std::vector<WireObject>* objects) {
  objects->clear();
  if (parcel.objects.empty()) return STATUS_OK;
  for (const AParcel::Object& o : parcel.objects) {
    if (!o.binder) return STATUS_BAD_VALUE;
    if (o.binder->isRemote() &&
        static_cast<const ImportedBinder*>(o.binder.get())->table() != this) {
      return STATUS_INVALID_OPERATION;
    }
  }
  try {
    // Reserved before anything is counted, so the push_back after a raised count cannot throw.
    objects->reserve(parcel.objects.size());
    std::lock_guard<std::shared_mutex> lock(mutex_);
    if (closed_) return STATUS_DEAD_OBJECT;
    for (const AParcel::Object& o : parcel.objects) {
      AIBinder* binder = o.binder.get();
      if (binder->isRemote()) {
        auto* handle = static_cast<ImportedBinder*>(binder);
        ++handle->returned_;
        objects->push_back({o.offset, kReceiverObject, handle->id()});
        continue;
      }
      auto it = exports_.find(binder);
      if (it == exports_.end()) {
        const uint64_t id = nextExportId_++;
        it = exports_.emplace(binder, Export{id, 0, 0, 0, StrongBinder::retain(binder)}).first;
        exportIds_.emplace(id, binder);
      }
      // Counted per occurrence: a new binder that appears twice in one parcel gets one id and
      // `sent` 2.
      ++it->second.sent;
      objects->push_back({o.offset, kSenderObject, it->second.id});
    }
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  return STATUS_OK;
}

// The caller holds the mutex exclusively. A live handle is reused and its `received_` raised; a
// new one starts at 1 for the send that made it.
StrongBinder ObjectTable::importLocked(uint64_t id) {
  if (closed_) return {};
  ImportedBinder*& slot = imports_[id];  // may throw, before anything is made
  if (slot != nullptr && slot->tryIncStrong()) {
    ++slot->received_;
    return StrongBinder::adopt(slot);
  }
  // Either new, or the old handle is on its way out (it reports its own count when it goes).
  ImportedBinder* handle = makeHandle_(id);
  if (handle == nullptr) {
    // Removes the null entry that the lookup above inserted, which close() would dereference. A
    // dying handle's entry stays, since forgetHandle removes it.
    if (slot == nullptr) imports_.erase(id);
    return {};
  }
  slot = handle;
  return StrongBinder::adopt(handle);
}

StrongBinder ObjectTable::importHandle(uint64_t id) {
  try {
    std::lock_guard<std::shared_mutex> lock(mutex_);
    return importLocked(id);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

StrongBinder ObjectTable::findExport(uint64_t id) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto idIt = exportIds_.find(id);
  return idIt == exportIds_.end() ? StrongBinder() : StrongBinder::retain(idIt->second);
}

void ObjectTable::eraseIfDone(std::unordered_map<AIBinder*, Export>::iterator it,
                              std::vector<StrongBinder>* drop) {
  Export& e = it->second;
  if (e.sent != 0 || e.returnsSeen < e.returnsAnnounced) return;
  drop->push_back(std::move(e.binder));
  // `e` lives inside the map node, so its id is used before that node is erased.
  exportIds_.erase(e.id);
  exports_.erase(it);
}

StrongBinder ObjectTable::takeReturned(uint64_t id, std::vector<StrongBinder>* drop) {
  auto idIt = exportIds_.find(id);
  if (idIt == exportIds_.end()) return {};
  // Retained first, because eraseIfDone may give away the table's own reference.
  StrongBinder result = StrongBinder::retain(idIt->second);
  auto it = exports_.find(idIt->second);
  ++it->second.returnsSeen;
  eraseIfDone(it, drop);
  return result;
}

bool ObjectTable::importObjects(const std::vector<WireObject>& objects,
                                std::vector<AParcel::Object>* out) {
  out->clear();
  if (objects.empty()) return true;  // most parcels: the table is not touched
  std::vector<StrongBinder> drop;    // released after the lock
  try {
    drop.reserve(objects.size());
    out->reserve(objects.size());
    std::lock_guard<std::shared_mutex> lock(mutex_);
    for (const WireObject& o : objects) {
      StrongBinder binder =
          o.kind == kSenderObject ? importLocked(o.id) : takeReturned(o.id, &drop);
      if (!binder) {
        // Released under the lock, a handle's last reference would deadlock in forgetHandle.
        for (AParcel::Object& imported : *out) drop.push_back(std::move(imported.binder));
        out->clear();
        return false;
      }
      out->push_back({o.offset, std::move(binder)});
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The pointer comparison keeps a dying handle from removing its successor under the same id. Each
// reports its own counts: with 2 sends received by the old handle and 1 by the new, the releases
// of 2 and 1 bring the owner's 3 to 0.
std::optional<WireRelease> ObjectTable::forgetHandle(ImportedBinder* handle) {
  std::lock_guard<std::shared_mutex> lock(mutex_);
  auto it = imports_.find(handle->id());
  if (it != imports_.end() && it->second == handle) imports_.erase(it);
  if (closed_) return std::nullopt;
  return WireRelease{handle->id(), handle->received_, handle->returned_};
}

bool ObjectTable::applyReleases(const std::vector<WireRelease>& releases) {
  std::vector<StrongBinder> drop;  // released after the lock
  try {
    drop.reserve(releases.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::lock_guard<std::shared_mutex> lock(mutex_);
  for (const WireRelease& r : releases) {
    auto idIt = exportIds_.find(r.id);
    if (idIt == exportIds_.end()) return false;
    auto it = exports_.find(idIt->second);
    Export& e = it->second;
    // Checked before the unsigned subtraction, which would wrap. Releases earlier in the list stay
    // applied when a later one fails.
    if (r.count > e.sent) return false;
    e.sent -= r.count;
    e.returnsAnnounced += r.returned;
    // May erase the entry, so neither `e` nor `it` is used after this.
    eraseIfDone(it, &drop);
  }
  return true;
}

void ObjectTable::close(std::vector<StrongBinder>* handles, std::vector<StrongBinder>* exported) {
  std::lock_guard<std::shared_mutex> lock(mutex_);
  closed_ = true;
  for (auto& entry : imports_) {
    // A handle whose last reference has already gone cannot be revived and is skipped; its
    // forgetHandle still finds the table and removes the entry.
    if (entry.second->tryIncStrong()) handles->push_back(StrongBinder::adopt(entry.second));
  }
  for (auto& entry : exports_) exported->push_back(std::move(entry.second.binder));
  exports_.clear();
  exportIds_.clear();
}

size_t ObjectTable::exportCount() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return exports_.size();
}

size_t ObjectTable::importCount() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return imports_.size();
}

}  // namespace binder_host::transport
