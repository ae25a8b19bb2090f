#pragma once

#include <glib-object.h>

#include <utility>

#include "gtk/main_thread.hpp"

namespace vh::host::gtk {

// Owns one reference to a GObject. The object is taken, used and released on the main thread; a
// test build stops with the object's type when it is not.
template <typename T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller already owns.
  static GRef adopt(T* object) {
    GRef ref;
    ref.object_ = object;
    ref.check("taken");
    return ref;
  }
  // Adds a reference of its own.
  static GRef share(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }

  void reset() {
    if (!object_) return;
    check("released");
    g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const {
    check("used");
    return object_;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  void check([[maybe_unused]] const char* what) const {
#ifdef VH_TEST_BUILD
    if (object_) require_main_thread(G_OBJECT_TYPE_NAME(object_), what);
#endif
  }

  T* object_ = nullptr;
};

}  // namespace vh::host::gtk
