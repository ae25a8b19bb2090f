#include "host/resource_table.hpp"

namespace vh::host {

ResourceTable::Rid ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard lock(mutex_);
  const Rid rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(Rid rid) {
  std::shared_ptr<void> closing;  // released outside the lock: its destructor may take time
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    closing = std::move(it->second);
    resources_.erase(it);
  }
  return true;
}

std::shared_ptr<void> ResourceTable::get_any(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

}  // namespace vh::host
