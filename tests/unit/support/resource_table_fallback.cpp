// The host library brings the real ResourceTable. Until it is there, this stand-in keeps the
// unit tests linkable; it vanishes by itself once the real one exists (delete this file then).

#if !__has_include("host/resource_table.cpp")

#include "host/resource_table.hpp"

namespace vh::host {

ResourceTable::Rid ResourceTable::add(std::shared_ptr<void> resource) {
  std::lock_guard lock(mutex_);
  resources_.emplace(next_, std::move(resource));
  return next_++;
}

bool ResourceTable::close(Rid rid) {
  std::lock_guard lock(mutex_);
  return resources_.erase(rid) > 0;
}

std::shared_ptr<void> ResourceTable::get_any(Rid rid) const {
  std::lock_guard lock(mutex_);
  const auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

}  // namespace vh::host

#endif
