#pragma once

// Failures travel as values: a Result holds either the value or the error, by default its display
// text alone. A layer whose callers tell failures apart gives its own error type, which carries
// the display text as `message` too.

#include <string>
#include <utility>
#include <variant>

namespace vh {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) {
  return Failure{std::move(message)};
}

template <typename T, typename Error = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Error failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <typename Error>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  Result(Error failure) : failure_(std::move(failure)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return failure_.message; }
  Error failure() const { return failure_; }

 private:
  Error failure_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace vh
