#pragma once

#include <cstdint>
#include <string>

#include "host/resource_table.hpp"

namespace vh::host {

// The webview side the portable code needs. Implemented over WebKitGTK in gtk/.
class Webview {
 public:
  virtual ~Webview() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  // Whether the page now shown is the program's own, served from the asset table. Main thread.
  virtual bool is_local_origin() const = 0;

  // Calls the page's callback `callback_id` with `data_json` (a JSON text). Safe from any thread:
  // deliveries are queued and reach the page in order, in batches. A thread other than the main
  // one may wait here while the page is far behind, until it has caught up or is gone.
  virtual void deliver(std::uint32_t callback_id, std::string data_json) = 0;

  // The page's callback ids were registered by one page load; a reload forgets them.
  virtual ResourceTable& resources() = 0;
};

}  // namespace vh::host
