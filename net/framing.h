// Cutting a received byte stream into whole blocks: partial blocks wait, left-over bytes carry over.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "net/codec.h"

namespace vexlor::net {

/// A partial block older than this is stale.
inline constexpr std::uint64_t kPartialBlockMs = 500;

/// The receive buffer of one connection. Bytes go in through space()/commit(); whole blocks
/// come out of next(). Never holds more than kMaxBlock bytes.
class BlockAssembler {
 public:
  enum class Outcome {
    NeedMore,   ///< no whole block yet (or nothing left)
    Block,      ///< `records` holds one whole block's records
    BadSum,     ///< a block failed its sum; the buffer was emptied
    Oversize,   ///< a header announces more than kMaxBlock bytes; the stream cannot be followed
  };
  struct Block {
    BlockHeader header;
    std::span<const std::uint8_t> records;  ///< valid until the next call on the assembler
    bool corrected = false;                 ///< accepted by the sum over all received bytes
    bool afterPartial = false;              ///< a partial block had been pending before
  };

  explicit BlockAssembler(bool ignoreSum = false) : ignoreSum_(ignoreSum) {}

  /// Free room for the next receive (compacts first). Empty when full.
  std::span<std::uint8_t> space();
  /// Records `n` bytes received into space() at `nowMs`.
  void commit(std::size_t n, std::uint64_t nowMs);
  /// The next whole block, if any. On BadSum and Oversize the buffer is emptied.
  Outcome next(Block& block);

  /// Bytes of a partial block waiting, and whether they waited too long at `nowMs`.
  std::size_t pending() const { return end_ - begin_; }
  bool stale(std::uint64_t nowMs) const { return pending() > 0 && nowMs - firstMs_ > kPartialBlockMs; }
  void clear() { begin_ = end_ = 0; }
  /// Blocks accepted through the corrected sum, and blocks failing it, so far.
  std::uint32_t correctedCount() const { return corrected_; }
  std::uint32_t failedCount() const { return failed_; }

 private:
  std::array<std::uint8_t, kMaxBlock> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t firstMs_ = 0;
  std::uint64_t lastMs_ = 0;
  bool ignoreSum_;
  bool waited_ = false;  // the current block needed more than one receive
  std::uint32_t corrected_ = 0;
  std::uint32_t failed_ = 0;
};

}  // namespace vexlor::net
