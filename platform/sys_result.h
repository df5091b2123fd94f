// The result of a system-facing call: a value, or the system error number with a message.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vexlor::platform {

/// Holds a value on success; otherwise `error` (an errno value) and a readable `message`.
template <class T>
class [[nodiscard]] SysResult {
 public:
  static SysResult success(T value) {
    SysResult result;
    result.value_.emplace(std::move(value));
    return result;
  }
  static SysResult failure(int error, std::string message) {
    SysResult result;
    result.error_ = error;
    result.message_ = std::move(message);
    return result;
  }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  T take() { return std::move(*value_); }
  int error() const { return error_; }
  const std::string& message() const { return message_; }

 private:
  std::optional<T> value_;
  int error_ = 0;
  std::string message_;
};

}  // namespace vexlor::platform
