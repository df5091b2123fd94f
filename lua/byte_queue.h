// The 1024-byte device queues and the rules by which plug-ins take bytes from them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vexlor::lua {

/// A ring of 1024 bytes. Not locked: the device guards it.
class ByteQueue {
 public:
  static constexpr std::size_t kSize = 1024;

  std::size_t count() const { return count_; }
  std::size_t room() const { return kSize - count_; }
  void clear() { count_ = readPos_ = writePos_ = 0; }

  /// Appends all of `data`, wrapping round the end; false (nothing appended) without room.
  bool push(std::span<const std::uint8_t> data) {
    if (data.size() > room()) return false;
    const std::size_t first = std::min(data.size(), kSize - writePos_);
    std::memcpy(bytes_.data() + writePos_, data.data(), first);
    std::memcpy(bytes_.data(), data.data() + first, data.size() - first);
    writePos_ = (writePos_ + data.size()) % kSize;
    count_ += data.size();
    return true;
  }
  /// Position (from the oldest) of the first `byte` among the oldest `limit` bytes, or `limit`.
  std::size_t find(std::uint8_t byte, std::size_t limit) const {
    limit = std::min(limit, count_);
    const std::size_t first = std::min(limit, kSize - readPos_);
    if (const void* p = std::memchr(bytes_.data() + readPos_, byte, first))
      return static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - (bytes_.data() + readPos_));
    if (const void* p = std::memchr(bytes_.data(), byte, limit - first))
      return first + static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - bytes_.data());
    return limit;
  }
  /// The byte `i` places after the oldest.
  std::uint8_t at(std::size_t i) const { return bytes_[(readPos_ + i) % kSize]; }
  /// Copies the oldest n bytes (n <= count) without removing them.
  void peek(std::uint8_t* out, std::size_t n) const {
    const std::size_t first = std::min(n, kSize - readPos_);
    std::memcpy(out, bytes_.data() + readPos_, first);
    std::memcpy(out + first, bytes_.data(), n - first);
  }
  /// The oldest bytes up to the end of the ring, without wrapping.
  std::span<const std::uint8_t> contiguous() const {
    return {bytes_.data() + readPos_, std::min(count_, kSize - readPos_)};
  }
  void drop(std::size_t n) {
    n = std::min(n, count_);
    readPos_ = (readPos_ + n) % kSize;
    count_ -= n;
  }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
  std::size_t count_ = 0, readPos_ = 0, writePos_ = 0;
};

/// What a read asks for: maximum (at most 1024), minimum (negative with a terminator: whole
/// lines only) and an optional terminator byte.
struct ReadLimits {
  int maximum = ByteQueue::kSize;
  int minimum = 0;
  int terminator = -1;  ///< -1: none
};

/// Takes bytes from `queue` into `out` (room for 1024) by the reading rules; returns how many
/// were delivered. Bytes counted as taken are removed even when fewer than the minimum came
/// (they are then not delivered), so a short line before the terminator does not block the
/// queue; with a negative minimum and a terminator, only whole terminated lines (or a full
/// maximum) are taken at all.
inline std::size_t takeFromQueue(ByteQueue& queue, ReadLimits limits, std::uint8_t* out) {
  const int maximum = std::clamp(limits.maximum, 0, static_cast<int>(ByteQueue::kSize));
  const int minimum = std::min(limits.minimum, maximum);
  const std::size_t waiting = queue.count();
  if (waiting == 0 || maximum == 0 || (minimum > 0 && waiting < static_cast<std::size_t>(minimum))) return 0;
  std::size_t taken = 0;
  bool terminated = false;
  const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(maximum), waiting);
  if (limits.terminator >= 0) {
    const std::size_t at = queue.find(static_cast<std::uint8_t>(limits.terminator), most);
    terminated = at < most;
    taken = terminated ? at + 1 : most;
  } else {
    taken = most;
  }
  if (limits.terminator >= 0 && minimum < 0 && !terminated && taken < static_cast<std::size_t>(maximum)) return 0;
  queue.peek(out, taken);
  queue.drop(taken);
  if (minimum > 0 && taken < static_cast<std::size_t>(minimum)) return 0;
  return taken;
}

}  // namespace vexlor::lua
