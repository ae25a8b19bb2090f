#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace vh::host {

class App;
class Webview;

// A native window holding one webview. The application keeps every window it built; dropping a
// handle does not close the window.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::shared_ptr<Webview> webview() = 0;
};

// A size in logical pixels: what GTK calls a size, multiplied by the display's scale on screen.
struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
};

// What a window is built with.
struct WindowOptions {
  std::string label;
  std::string page;  // a path among the program's page files
  std::string title;
  LogicalSize size{800.0, 600.0};
  // The smallest content size the user can resize the window to; none: no bound of its own.
  std::optional<LogicalSize> min_size;
};

// Builds a window and its webview showing `page` (a path among the program's page files).
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string page);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);  // logical pixels
  // The smallest content size the user can resize the window to; none: no bound of its own.
  WindowBuilder& min_inner_size(double width, double height);  // logical pixels
  Result<std::shared_ptr<Window>> build();                     // main thread

 private:
  App& app_;
  WindowOptions options_;
};

}  // namespace vh::host
