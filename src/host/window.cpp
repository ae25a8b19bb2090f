/*
 * Collects window options through chained setters, starting from the label, the page and the
 * defaults in WindowOptions. build hands the collected options to the app, which opens the window;
 * it is called on the main thread.
 */
#include "host/window.hpp"

#include "host/app.hpp"

namespace vh::host {

WindowBuilder::WindowBuilder(App& app, std::string label, std::string page) : app_(app) {
  options_.label = std::move(label);
  options_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  options_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  options_.size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  // Calling this is what sets the minimum bound; without the call min_size stays empty.
  options_.min_size = LogicalSize{width, height};
  return *this;
}

Result<std::shared_ptr<Window>> WindowBuilder::build() {
  return app_.open_window(options_);
}

}  // namespace vh::host
