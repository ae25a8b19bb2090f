#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace vh::host {

// Objects a webview's page refers to by number (an HTTP request, an offered update). Safe to use
// from any thread. Every plug-in shares the numbers and the page may send any of them to any
// command, so a resource is handed out only as the type it was added as (or untyped, as void):
// a number naming another plug-in's object is simply not found.
class ResourceTable {
 public:
  using Rid = std::uint32_t;

  template <typename T>
  Rid add(std::shared_ptr<T> resource) {
    return add_any(std::type_index(typeid(T)), std::move(resource));
  }
  template <typename T>
  std::shared_ptr<T> get(Rid rid) const {
    if constexpr (std::is_void_v<T>) {
      return get_any(rid, nullptr);
    } else {
      const std::type_index type(typeid(T));
      return std::static_pointer_cast<T>(get_any(rid, &type));
    }
  }
  // Removes the resource; false when there was none under that number.
  bool close(Rid rid);

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> resource;
  };

  Rid add_any(std::type_index type, std::shared_ptr<void> resource);
  // The resource under `rid`, provided it was added as `*type` (any type when null).
  std::shared_ptr<void> get_any(Rid rid, const std::type_index* type) const;

  mutable std::mutex mutex_;
  std::unordered_map<Rid, Entry> resources_;
  Rid next_ = 1;
};

}  // namespace vh::host
