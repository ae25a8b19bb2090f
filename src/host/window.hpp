#pragma once

#include <memory>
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

// Builds a window and its webview showing `page` (a path among the program's page files).
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, std::string page);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);  // logical pixels
  Result<std::shared_ptr<Window>> build();  // main thread

 private:
  App& app_;
  std::string label_;
  std::string page_;
  std::string title_;
  double width_ = 800.0;
  double height_ = 600.0;
};

}  // namespace vh::host
