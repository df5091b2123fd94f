// Receipts the simulator should never send: bad datum ids, cut messages, NaN, infinities, huge values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/offsetmap/offsetmap_fakes.h"

namespace vexlor::sim {
namespace {

using testing::makeHarness;

std::vector<std::uint8_t> item(std::uint32_t id, const std::vector<std::uint8_t>& datum) {
  std::vector<std::uint8_t> out(4 + datum.size());
  std::memcpy(out.data(), &id, 4);
  std::memcpy(out.data() + 4, datum.data(), datum.size());
  return out;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

TEST(HostileReceipt, BadItemsEndTheBlockWithOneLine) {
  enum class Bad { IdZero, IdPastTheRows, IdFarOut, RowOfAnotherDefinition, CutShort };
  struct Case {
    const char* what;
    Bad bad;
  };
  const Case cases[] = {
      {"datum id 0", Bad::IdZero},
      {"datum id past the rows", Bad::IdPastTheRows},
      {"datum id far out", Bad::IdFarOut},
      {"row of another definition", Bad::RowOfAnotherDefinition},
      {"datum cut short", Bad::CutShort},
  };
  for (const Case& c : cases) {
    auto h = makeHarness();
    const std::uint32_t ias = h->row(0x02BC);   // definition 14
    const std::uint32_t tas = h->row(0x02B8);   // definition 14
    const std::int32_t def = h->map.row(ias).definitionId;
    std::vector<std::uint8_t> block = item(ias, h->datum(ias, 120.0));
    std::uint32_t bad = 0;
    switch (c.bad) {
      case Bad::IdZero: bad = 0; break;
      case Bad::IdPastTheRows: bad = 1234; break;
      case Bad::IdFarOut: bad = 0xFFFFFFFF; break;
      case Bad::RowOfAnotherDefinition: bad = h->row(0x0020); break;  // definition 10
      case Bad::CutShort: break;
    }
    if (c.bad == Bad::CutShort) {
      std::vector<std::uint8_t> cut = item(tas, h->datum(tas, 130.0));
      cut.resize(cut.size() - 3);
      append(block, cut);
    } else {
      append(block, item(bad, h->datum(ias, 99.0)));
      append(block, item(tas, h->datum(tas, 130.0)));
    }
    const BlockResult result = h->map.receiveTagged(def, block);
    EXPECT_FALSE(result.complete) << c.what;
    EXPECT_EQ(result.stored, 1u) << c.what;
    EXPECT_EQ(h->read<std::int32_t>(0x02BC), 15360) << c.what;
    EXPECT_EQ(h->read<std::int32_t>(0x02B8), 0) << c.what << ": nothing after the bad item";
    EXPECT_EQ(h->log.lines().size(), 1u) << c.what;
  }
}

TEST(HostileReceipt, FewerThanFourBytesAndWrongDefinitionNumber) {
  auto h = makeHarness();
  const std::uint8_t three[3] = {1, 0, 0};
  EXPECT_FALSE(h->map.receiveTagged(14, three).complete);
  const std::uint32_t ias = h->row(0x02BC);
  EXPECT_FALSE(h->map.receiveTagged(99, item(ias, h->datum(ias, 1.0))).complete);
  EXPECT_EQ(h->log.lines().size(), 2u);
}

// Every row that is ever received takes NaN, infinities and values far out of range without
// undefined behaviour (the sanitizer build aborts on any) and leaves defined bytes.
TEST(HostileReceipt, NonFiniteAndHugeValuesInEveryRow) {
  const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e38, -3e38};
  // Two separate maps fed the same hostile values must hold the same bytes: a conversion that
  // left bytes undefined (or read uninitialised ones) would not reproduce.
  auto first = makeHarness();
  auto second = makeHarness();
  for (auto* h : {first.get(), second.get()}) {
    for (double v : values) {
      for (std::uint32_t i = kFirstRow; i <= kLastRow; ++i) {
        const OffsetEntry& row = h->map.row(i);
        if (row.definitionId == 0) continue;
        h->receive(i, v, v, v);
      }
    }
  }
  int differing = 0;
  for (std::uint32_t offset = 0; offset < 0x10000; ++offset) {
    if (first->read<std::uint8_t>(offset) != second->read<std::uint8_t>(offset)) ++differing;
  }
  EXPECT_EQ(differing, 0);
  // The last value (-3e38) is far below every scaled row's range: those rows hold it saturated
  // or zero, never a wrapped positive number.
  EXPECT_LE(first->read<std::int32_t>(0x02BC), 0) << "indicated airspeed";
}

TEST(HostileReceipt, ScaledRowsSaturateOrZero) {
  struct Case {
    std::uint32_t offset;
    double value;
    int width;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0x02BC, std::nan(""), 4, 0},                       // NaN gives 0
      {0x0570, 1e300, 8, std::numeric_limits<std::int64_t>::max()},
      {0x0570, -std::numeric_limits<double>::infinity(), 8, std::numeric_limits<std::int64_t>::min()},
      {0x036E, 1e300, 1, 127},                            // the ball clamps
      {0x036E, -std::numeric_limits<double>::infinity(), 1, -127},
      {0x0568, std::numeric_limits<double>::infinity(), 8, 0},
      {0x0C56, std::numeric_limits<double>::infinity(), 2, 7},  // INT64 max wraps by modulo 360
      {0x0348, 1e300, 2, -1},                             // low bytes of the saturated value
  };
  for (const Case& c : cases) {
    auto h = makeHarness();
    h->receive(h->row(c.offset), c.value);
    std::int64_t got = 0;
    if (c.width == 1) got = h->read<std::int8_t>(c.offset);
    if (c.width == 2) got = h->read<std::int16_t>(c.offset);
    if (c.width == 4) got = h->read<std::int32_t>(c.offset);
    if (c.width == 8) got = h->read<std::int64_t>(c.offset);
    EXPECT_EQ(got, c.expected) << std::hex << c.offset << " " << c.value;
  }
}

TEST(HostileReceipt, UnterminatedStringsAreReadBounded) {
  auto h = makeHarness();
  const std::uint32_t atc = h->row(0x3160);  // STRING32 datum into a 23-byte row
  h->map.mutableRow(atc).flags |= offset_flags::LOGROW;
  h->receiveText(atc, std::string(32, 'B'));
  ASSERT_EQ(h->log.lines().size(), 1u);
  EXPECT_NE(h->log.lines()[0].find("STR32: \"" + std::string(32, 'B') + "\""), std::string::npos) << h->log.lines()[0];
  EXPECT_EQ(h->read<std::uint8_t>(0x3160 + 23), 0) << "nothing past the row";
}

}  // namespace
}  // namespace vexlor::sim
