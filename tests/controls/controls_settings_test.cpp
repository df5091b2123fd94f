// The control path's [General] keys.
#include <gtest/gtest.h>

#include "sim/controls/controls_settings.h"

namespace vexlor::controls {
namespace {

// An empty [General] section yields the defaults. Set keys then override them: a range such as
// 65757-65761 includes 65759, NoAxisIntercepts=Yes turns axisIntercepts off, and a spoiler
// increment of 99999 is clamped to 16383.
TEST(ControlsSettings, ReadFromGeneral) {
  settings::GeneralSettings general;
  ControlsSettings defaults = readControlsSettings(general);
  EXPECT_TRUE(defaults.path.axisIntercepts);
  EXPECT_TRUE(defaults.path.stopThese.empty());
  EXPECT_EQ(defaults.executor.spoilerIncrement, 1024);
  EXPECT_EQ(defaults.controlsListBuild, std::nullopt);

  general.setText(key::kStopThese, "66079,65757-65761");
  general.setText(key::kDontLogThese, "66512");
  general.setText(key::kNoAxisIntercepts, "Yes");
  general.setText(key::kSpoilerIncrement, "99999");
  general.setText(key::kReversedElevatorTrim, "Yes");
  general.setText(key::kControlsListBuild, "30134");
  ControlsSettings s = readControlsSettings(general);
  EXPECT_TRUE(s.path.stopThese.contains(65759));
  EXPECT_TRUE(s.path.dontLogThese.contains(66512));
  EXPECT_FALSE(s.path.axisIntercepts);
  EXPECT_TRUE(s.path.elevatorTrimReversed);
  EXPECT_EQ(s.executor.spoilerIncrement, 16383);
  EXPECT_EQ(s.controlsListBuild, 30134u);

  // Storing nullopt removes the key altogether rather than writing an empty value, and a number is
  // written back as plain decimal text.
  storeControlsListBuild(general, std::nullopt);
  EXPECT_FALSE(general.present(key::kControlsListBuild));
  storeControlsListBuild(general, 7u);
  EXPECT_EQ(general.text(key::kControlsListBuild), "7");
}

TEST(ControlsSettings, BuildNumbersAreDigitsOnly) {
  // Surrounding spaces are trimmed. Empty text, non-digits, a sign, an inner space and a ten-digit
  // number all give nullopt, even though 1234567890 would fit in 32 bits.
  EXPECT_EQ(parseBuildNumber(" 12345 "), 12345u);
  for (const char* bad : {"", "../../etc/passwd", "12a", "-5", "1234567890", "12 34"})
    EXPECT_EQ(parseBuildNumber(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vexlor::controls
