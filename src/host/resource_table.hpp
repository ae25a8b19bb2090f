#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vh::host {

// Objects a webview's page refers to by number (an HTTP request, an offered update). Each entry
// remembers the type it was added as, and is found only under that type: a number the page sends
// to one plug-in can never hand it another plug-in's object. Safe to use from any thread.
class ResourceTable {
 public:
  using Rid = std::uint32_t;

  template <typename T>
  Rid add(std::shared_ptr<T> resource) {
    return add_any(std::move(resource), std::type_index(typeid(T)));
  }

  // The resource under `rid` if it was added as a T; null otherwise.
  template <typename T>
  std::shared_ptr<T> get(Rid rid) const {
    return std::static_pointer_cast<T>(get_any(rid, std::type_index(typeid(T))));
  }

  // Removes the resource, whatever its type; false when there was none under that number.
  bool close(Rid rid);

 private:
  struct Entry {
    std::shared_ptr<void> resource;
    std::type_index type;
  };

  Rid add_any(std::shared_ptr<void> resource, std::type_index type);
  std::shared_ptr<void> get_any(Rid rid, std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<Rid, Entry> resources_;
  Rid next_ = 1;
};

}  // namespace vh::host
