#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "base/result.hpp"

namespace vh {

inline constexpr char kPoisonedLockMessage[] = "poisoned lock: another task failed inside";

// A mutex around a value that remembers a holder which failed abnormally: when an exception
// unwinds through a guard, the mutex is poisoned for the rest of the process and every later
// lock fails with kPoisonedLockMessage, released again at once.
template <typename T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_ = true;
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return fail(kPoisonedLockMessage);
    return Result<Guard>(std::move(guard));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read and written while mutex_ is held
  T value_{};
};

}  // namespace vh
