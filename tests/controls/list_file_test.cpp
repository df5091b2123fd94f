// The controls list file: content, once per build, the previous build's file removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sim/controls/controls_list_file.h"
#include "tests/support/controls/controls_fakes.h"

namespace vexlor::controls {
namespace {

// Tests updateControlsList and controlsListText against a fresh temporary folder on the local file
// system. SetUp creates the folder with a "VEXLOR Documents" subfolder and builds a ControlsTable
// from three listed names, and TearDown removes everything. updateControlsList takes the folder,
// the current build and the last build already written, or nullopt. It returns a status, whether
// it wrote, the build key to remember and whether the previous build's file was removed. Passing a
// returned key back as the previous build is what keeps a second call for the same build from
// writing.
class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in place, so the pattern must be a writable array; on success it
    // holds the new folder's path.
    char pattern[] = "/tmp/vexlor-controls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::filesystem::create_directory(folder + "/VEXLOR Documents");
    // Mixed case, with "gear_up" in lowercase, so the alphabetic list can show that case is
    // ignored.
    events.events = {{66080, "GEAR_DOWN"}, {65757, "FLAPS_UP"}, {66079, "gear_up"}};
    platform::NullLogSink log;
    table.build(&events, {}, log);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string folder;
  ListedEvents events;
  ControlsTable table;
  platform::FileSystem& fs = platform::localFileSystem();
};

TEST_F(ListFileTest, WrittenOncePerBuild) {
  auto first = updateControlsList(fs, folder, 5012, std::nullopt, table);
  ASSERT_TRUE(first.status.ok()) << first.status.message;
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.buildKey, 5012u);
  std::string path = folder + "/VEXLOR Documents/Controls List for P3D4 Build 5012.txt";
  auto text = fs.readFile(path);
  ASSERT_TRUE(text.status.ok());

  // The previous build equals the current one, so nothing is written and the file keeps its first
  // content.
  auto second = updateControlsList(fs, folder, 5012, 5012u, table);
  EXPECT_FALSE(second.written);
  EXPECT_EQ(second.buildKey, 5012u);
  EXPECT_EQ(fs.readFile(path).data, text.data);
}

TEST_F(ListFileTest, NumericThenCaseInsensitiveAlphabetic) {
  std::string text = controlsListText(table);
  const std::string numeric = "NUMERIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n(alphabetic list follows)\r\n\r\n";
  ASSERT_EQ(text.rfind(numeric, 0), 0u);
  size_t alpha = text.find("\r\nALPHABETIC LIST OF CONTROLS FOR CURRENT P3D4 BUILD\r\n\r\n");
  ASSERT_NE(alpha, std::string::npos);
  std::string numericPart = text.substr(numeric.size(), alpha - numeric.size());
  std::string alphaPart = text.substr(alpha);
  // The numeric part is ordered by number, 65757 < 66079 < 66080, with three spaces before each
  // name and CRLF line ends.
  EXPECT_LT(numericPart.find("65757   FLAPS_UP\r\n"), numericPart.find("66079   gear_up\r\n"));
  EXPECT_LT(numericPart.find("66079   gear_up\r\n"), numericPart.find("66080   GEAR_DOWN\r\n"));
  // Case is ignored when sorting: "gear_down" sorts before "gear_up", so GEAR_DOWN comes before
  // gear_up.
  EXPECT_LT(alphaPart.find("FLAPS_UP"), alphaPart.find("GEAR_DOWN"));
  EXPECT_LT(alphaPart.find("GEAR_DOWN"), alphaPart.find("gear_up"));
  // KNEEBOARD_VIEW is not among the listed events, so names from the module's own table are
  // written too.
  EXPECT_NE(numericPart.find("66504   KNEEBOARD_VIEW\r\n"), std::string::npos);  // module names listed too
  EXPECT_TRUE(text.ends_with("\r\n**************************************************************\r\n"));
}

TEST_F(ListFileTest, PreviousBuildsFileRemoved) {
  ASSERT_TRUE(updateControlsList(fs, folder, 4000, std::nullopt, table).written);
  auto next = updateControlsList(fs, folder, 4100, 4000u, table);
  EXPECT_TRUE(next.previousRemoved);
  EXPECT_TRUE(next.written);
  EXPECT_FALSE(fs.exists(controlsListPath(folder, 4000)));
  EXPECT_TRUE(fs.exists(controlsListPath(folder, 4100)));
  EXPECT_EQ(controlsListPath("/m", 7), "/m/VEXLOR Documents/Controls List for P3D4 Build 7.txt");
}

TEST_F(ListFileTest, MissingDocumentsFolderIsReported) {
  std::filesystem::remove_all(folder + "/VEXLOR Documents");
  auto outcome = updateControlsList(fs, folder, 1, std::nullopt, table);
  EXPECT_FALSE(outcome.status.ok());
  EXPECT_FALSE(outcome.written);
  // On failure no build key comes back, so the caller has nothing to store as written.
  EXPECT_EQ(outcome.buildKey, std::nullopt);
}

}  // namespace
}  // namespace vexlor::controls
