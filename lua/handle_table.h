// `HandleTable`: the 1023 numbered handles plug-ins get for open devices and started programs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"

namespace vexlor::lua {

/// LogOptions bit of the handle table's lines (and of the device libraries' handle lists).
inline constexpr std::uint64_t kLogHandles = 1ull << 17;

enum class HandleKind : std::uint8_t { Free = 0, Device = 1, Program = 2 };

/// Entries hold their object: a handle looked up by one thread keeps the object alive while
/// another thread releases the number, so a close never frees something in use. Every member
/// takes the table's lock.
class HandleTable {
 public:
  static constexpr int kHandles = 1023;

  /// Every change and the used entries go to `log` while its LogOptions have kLogHandles.
  explicit HandleTable(platform::LogSink& log = platform::noLog()) : log_(log) {}

  /// The number of an entry already holding `object` with `kind`, else the lowest free number;
  /// 0 when the table is full or `object` is null.
  int add(std::shared_ptr<void> object, HandleKind kind);
  /// The object under `handle` when it has `kind`; null otherwise.
  std::shared_ptr<void> get(int handle, HandleKind kind) const;
  template <class T>
  std::shared_ptr<T> find(int handle, HandleKind kind) const { return std::static_pointer_cast<T>(get(handle, kind)); }
  /// The number holding `object`, or 0.
  int numberOf(const void* object, HandleKind kind) const;
  /// Frees `handle` when it has `kind`; returns what it held (null when nothing).
  std::shared_ptr<void> release(int handle, HandleKind kind);
  /// Frees every number holding `object`.
  void releaseObject(const void* object);
  int highest() const;
  int used() const;
  /// Every used number with its object, lowest first.
  std::vector<std::pair<int, const void*>> usedEntries() const;

 private:
  struct Entry {
    std::shared_ptr<void> object;
    HandleKind kind = HandleKind::Free;
  };
  void listLocked(const char* action, int number, HandleKind kind, const void* object) const;

  platform::LogSink& log_;
  mutable std::mutex lock_;
  std::array<Entry, kHandles + 1> entries_{};  // [0] unused: handle 0 means none
  int highest_ = 0;
};

}  // namespace vexlor::lua
