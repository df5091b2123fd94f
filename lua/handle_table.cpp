// The handle table: lowest free number, same object keeps its number, lookups under one lock.
#include "lua/handle_table.h"

#include <cstdio>

namespace vexlor::lua {
namespace {
constexpr const char* kAddLine = "### DEBUG_COM: AddHandle Called, Assigned %d, Type=%d, Real handle=%llX";
constexpr const char* kFreeLine = "### DEBUG_COM: FreeHandle Called, Assigned %d, Type=%d, Real handle=%llX";
constexpr const char* kUsedHeader = "###    Used handle table entries now are:";
constexpr const char* kUsedLine = "###    %d, %d, %llX";
}  // namespace

// The caller must hold lock_. The action text is a format taking the number, the kind and the
// pointer, and every non-free entry up to highest_ is listed after it.
void HandleTable::listLocked(const char* action, int number, HandleKind kind, const void* object) const {
  if ((log_.options() & kLogHandles) == 0) return;
  char line[160];
  std::snprintf(line, sizeof line, action, number, static_cast<int>(kind),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
  log_.line(line);
  log_.line(kUsedHeader);
  for (int i = 1; i <= highest_; ++i) {
    if (entries_[static_cast<std::size_t>(i)].kind == HandleKind::Free) continue;
    std::snprintf(line, sizeof line, kUsedLine, i, static_cast<int>(entries_[static_cast<std::size_t>(i)].kind),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(entries_[static_cast<std::size_t>(i)].object.get())));
    log_.line(line);
  }
}

// A null object or the Free kind gives 0 without taking the lock.
int HandleTable::add(std::shared_ptr<void> object, HandleKind kind) {
  if (!object || kind == HandleKind::Free) return 0;
  std::lock_guard guard(lock_);
  int free = 0;
  for (int i = 1; i <= kHandles; ++i) {
    Entry& e = entries_[static_cast<std::size_t>(i)];
    // Reuse needs both the same pointer and the same kind; the same object under another kind gets
    // a second number.
    if (e.kind == kind && e.object == object) return i;
    if (e.kind == HandleKind::Free && free == 0) free = i;
    // Example: with 1..3 used and highest_ 3, the loop finds 4 free and stops at i = 4. When all
    // 1023 are used, free stays 0 and add returns 0.
    if (i > highest_ && free != 0) break;  // nothing beyond the highest number is in use
  }
  if (free == 0) return 0;
  Entry& e = entries_[static_cast<std::size_t>(free)];
  e.kind = kind;
  e.object = std::move(object);
  if (free > highest_) highest_ = free;
  listLocked(kAddLine, free, kind, e.object.get());
  return free;
}

// The range check needs no lock. A kind mismatch gives null, so a Device number cannot be read as
// a Program. The returned copy keeps the object alive after a release.
std::shared_ptr<void> HandleTable::get(int handle, HandleKind kind) const {
  if (handle < 1 || handle > kHandles) return nullptr;
  std::lock_guard guard(lock_);
  const Entry& e = entries_[static_cast<std::size_t>(handle)];
  return e.kind == kind ? e.object : nullptr;
}

// Raw pointers are compared, and only up to highest_, since nothing beyond it is used.
int HandleTable::numberOf(const void* object, HandleKind kind) const {
  std::lock_guard guard(lock_);
  for (int i = 1; i <= highest_; ++i) {
    const Entry& e = entries_[static_cast<std::size_t>(i)];
    if (e.kind == kind && e.object.get() == object) return i;
  }
  return 0;
}

std::shared_ptr<void> HandleTable::release(int handle, HandleKind kind) {
  if (handle < 1 || handle > kHandles) return nullptr;
  // Because held is declared before the guard, the lock is left before held goes out of scope.
  std::shared_ptr<void> held;
  std::lock_guard guard(lock_);
  Entry& e = entries_[static_cast<std::size_t>(handle)];
  if (e.kind != kind) return nullptr;
  held = std::move(e.object);
  e = Entry{};
  while (highest_ > 0 && entries_[static_cast<std::size_t>(highest_)].kind == HandleKind::Free) --highest_;
  listLocked(kFreeLine, handle, kind, held.get());
  return held;
}

// Every kind is freed, and each freed number is logged before its entry is cleared.
void HandleTable::releaseObject(const void* object) {
  std::vector<std::shared_ptr<void>> held;  // freed after the lock is left
  std::lock_guard guard(lock_);
  for (int i = 1; i <= highest_; ++i) {
    Entry& e = entries_[static_cast<std::size_t>(i)];
    if (e.kind == HandleKind::Free || e.object.get() != object) continue;
    listLocked(kFreeLine, i, e.kind, object);
    held.push_back(std::move(e.object));
    e = Entry{};
  }
  while (highest_ > 0 && entries_[static_cast<std::size_t>(highest_)].kind == HandleKind::Free) --highest_;
}

int HandleTable::highest() const {
  std::lock_guard guard(lock_);
  return highest_;
}

std::vector<std::pair<int, const void*>> HandleTable::usedEntries() const {
  std::lock_guard guard(lock_);
  std::vector<std::pair<int, const void*>> out;
  for (int i = 1; i <= highest_; ++i) {
    const Entry& e = entries_[static_cast<std::size_t>(i)];
    if (e.kind != HandleKind::Free) out.emplace_back(i, e.object.get());
  }
  return out;
}

// Counts the non-free entries; these may be fewer than highest_ when there are gaps.
int HandleTable::used() const {
  std::lock_guard guard(lock_);
  int n = 0;
  for (int i = 1; i <= highest_; ++i) n += entries_[static_cast<std::size_t>(i)].kind != HandleKind::Free;
  return n;
}

}  // namespace vexlor::lua
