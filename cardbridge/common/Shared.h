// A process-wide value that several threads read and write: each Get and each
// Set is indivisible; nothing is held across a caller's steps. For integers
// and Booleans use std::atomic instead.
#pragma once

#include <mutex>
#include <utility>

namespace cb {

template <typename T>
class Shared {
 public:
  Shared() = default;
  explicit Shared(T value) : value_(std::move(value)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace cb
