#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "host/context.hpp"
#include "host/event_bus.hpp"
#include "host/plugin.hpp"
#include "host/task_runtime.hpp"

namespace vh::host {

class NativeDialogs;
class NativeWindows;
class Window;
struct WindowOptions;

// The running application. It lives until the process ends; everything here may be used from
// any thread unless it says otherwise.
class App {
 public:
  virtual ~App() = default;

  virtual const Context& context() const = 0;
  virtual EventBus& events() = 0;
  virtual TaskRuntime& runtime() = 0;

  // Runs `work` on the main thread at its next turn.
  virtual void post_to_main(std::function<void()> work) = 0;

  // Ends the main loop; the process then exits with `code`.
  virtual void exit(int code) = 0;

  // The window registered under `label`, or null. Main thread.
  virtual std::shared_ptr<Window> window(const std::string& label) = 0;

  // Builds a window and its webview (see WindowBuilder). Main thread.
  virtual Result<std::shared_ptr<Window>> open_window(const WindowOptions& options) = 0;

  // The desktop's native dialogs and what its window system tells. Main thread.
  virtual NativeDialogs& dialogs() = 0;
  virtual NativeWindows& native_windows() = 0;
};

}  // namespace vh::host
