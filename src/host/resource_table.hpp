#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vh::host {

// Objects a webview's page refers to by number (an HTTP request, an offered update). Safe to use
// from any thread.
class ResourceTable {
 public:
  using Rid = std::uint32_t;

  Rid add(std::shared_ptr<void> resource);
  template <typename T>
  std::shared_ptr<T> get(Rid rid) const {
    return std::static_pointer_cast<T>(get_any(rid));
  }
  // Removes the resource; false when there was none under that number.
  bool close(Rid rid);

 private:
  std::shared_ptr<void> get_any(Rid rid) const;

  mutable std::mutex mutex_;
  std::unordered_map<Rid, std::shared_ptr<void>> resources_;
  Rid next_ = 1;
};

}  // namespace vh::host
