// Cutting a received byte stream into whole blocks, with the sum check and its corrected retry.
#include "net/framing.h"

#include <cstring>

namespace vexlor::net {

std::span<std::uint8_t> BlockAssembler::space() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return std::span<std::uint8_t>(buffer_).subspan(end_);
}

void BlockAssembler::commit(std::size_t n, std::uint64_t nowMs) {
  if (n == 0) return;
  if (pending() == 0) {
    firstMs_ = nowMs;
    waited_ = false;
  } else {
    waited_ = true;
  }
  end_ += n;
  lastMs_ = nowMs;
}

BlockAssembler::Outcome BlockAssembler::next(Block& block) {
  const std::size_t have = end_ - begin_;
  if (have < kHeaderSize) return Outcome::NeedMore;
  const std::uint8_t* p = buffer_.data() + begin_;
  const BlockHeader header = readHeader(p);
  // In 64 bits, so a size near 2^32 cannot wrap into a small one.
  const std::uint64_t whole = std::uint64_t(header.size) + kHeaderSize;
  if (whole > kMaxBlock) {
    ++failed_;
    clear();
    return Outcome::Oversize;
  }
  if (have < whole) return Outcome::NeedMore;
  block.header = header;
  block.corrected = false;
  block.afterPartial = waited_;
  auto records = std::span<const std::uint8_t>(p + kHeaderSize, header.size);
  std::size_t used = static_cast<std::size_t>(whole);
  if (!ignoreSum_ && sum16(records) != header.sum) {
    // A sender whose count was short: the sum over every byte received may still match.
    const auto all = std::span<const std::uint8_t>(p + kHeaderSize, have - kHeaderSize);
    if (have > whole && sum16(all) == header.sum) {
      records = all;
      used = have;
      block.corrected = true;
      ++corrected_;
    } else {
      ++failed_;
      clear();
      return Outcome::BadSum;
    }
  }
  block.records = records;
  begin_ += used;
  if (begin_ == end_) begin_ = end_ = 0;
  // Carried-over bytes start their wait now, as if they had just arrived.
  firstMs_ = lastMs_;
  waited_ = false;
  return Outcome::Block;
}

}  // namespace vexlor::net
