/*
 * Backs the typed resource table: every operation takes the mutex, and each entry pairs a
 * type-erased pointer with the type it was added as.
 */
#include "host/resource_table.hpp"

namespace vh::host {

ResourceTable::Rid ResourceTable::add_any(std::shared_ptr<void> resource, std::type_index type) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1 and grow by one on each add, whatever was closed.
  const Rid rid = next_++;
  resources_.emplace(rid, Entry{std::move(resource), type});
  return rid;
}

bool ResourceTable::close(Rid rid) {
  std::shared_ptr<void> closing;  // released outside the lock: its destructor may take time
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    // Moving the pointer out lets the object's last owner be destroyed after the lock is released.
    closing = std::move(it->second.resource);
    resources_.erase(it);
  }
  return true;
}

std::shared_ptr<void> ResourceTable::get_any(Rid rid, std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  // A number added under another type is treated as absent.
  if (it == resources_.end() || it->second.type != type) return nullptr;
  return it->second.resource;
}

}  // namespace vh::host
