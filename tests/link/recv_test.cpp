// Received-message views never read outside the message; the builder writes what the view reads.
#include <gtest/gtest.h>

#include "sim/link/recv.h"

namespace vexlor::sim {
namespace {

// Checks that RecvView never reads outside a message: out-of-range fields come back empty, and a
// size word larger than the bytes makes the view invalid. It also checks that RecvBuilder writes
// fields at the offsets the view reads them from. The builder appends a 12-byte header and its
// fields to the caller's vector, and finish() returns the resulting size. The view checks that
// size word against the span it was given.
TEST(RecvView, ReadsInsideAndRefusesOutside) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::EVENT).u32(1).u32(2).u32(3).finish();
  RecvView v(m);
  EXPECT_TRUE(v.valid());
  EXPECT_EQ(v.id(), RecvId::EVENT);
  // The three words follow the 12-byte header, and DATA names the third of them.
  EXPECT_EQ(v.u32(recv::event::DATA), 3u);
  // SIZE lies past the 24 bytes this message has; at 628 an offset near the top of the 32-bit
  // range is also refused, not wrapped round.
  EXPECT_FALSE(v.u32(recv::event::SIZE).has_value());
  EXPECT_FALSE(v.u32(UINT32_MAX - 1).has_value());
  // 12 header bytes plus three words make 24 bytes, so slice(20, 4) ends exactly at the end and
  // slice(20, 5) would need one byte more.
  EXPECT_TRUE(v.slice(20, 5).empty());
  EXPECT_EQ(v.slice(20, 4).size(), 4u);
}

TEST(RecvView, SizeWordBeyondTheBytesIsInvalid) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::QUIT).finish();
  EXPECT_TRUE(RecvView(m).valid());
  // Eleven bytes cannot hold the 12-byte header, so the view is invalid.
  RecvView shorter(std::span<const std::byte>(m).first(11));
  EXPECT_FALSE(shorter.valid());
  uint32_t huge = 1000;
  // The first word is the size; claiming 1000 bytes for a 12-byte message makes the view invalid.
  std::memcpy(m.data(), &huge, 4);
  EXPECT_FALSE(RecvView(m).valid());
}

TEST(RecvView, TextStopsAtZeroFieldEndOrMessageEnd) {
  std::vector<std::byte> m;
  RecvBuilder(m, RecvId::WEATHER_OBSERVATION).u32(7).cstr("KSEA 121953Z").finish();
  RecvView v(m);
  EXPECT_EQ(v.text(recv::weather::METAR), "KSEA 121953Z");
  EXPECT_EQ(v.text(recv::weather::METAR, 4), "KSEA");
  m.pop_back();  // no terminating zero: the text ends with the message
  EXPECT_EQ(RecvView(m).text(recv::weather::METAR), "KSEA 121953Z");
  // An offset past the end gives empty text instead of reading outside the message.
  EXPECT_EQ(RecvView(m).text(500), "");
}

TEST(RecvBuilder, FixedTextFieldsAreCutAndPadded) {
  std::vector<std::byte> m;
  RecvBuilder b(m, RecvId::SYSTEM_STATE);
  // The 300 characters are cut to STRING_LEN - 1 and a terminating zero fills the last byte of the
  // field, so the message keeps its fixed SIZE.
  b.u32(1).u32(0).f32(0).text(std::string(300, 'x'), recv::system_state::STRING_LEN);
  EXPECT_EQ(b.finish(), recv::system_state::SIZE);
  EXPECT_EQ(RecvView(m).text(recv::system_state::STRING).size(), recv::system_state::STRING_LEN - 1);
}

}  // namespace
}  // namespace vexlor::sim
