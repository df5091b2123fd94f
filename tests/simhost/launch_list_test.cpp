// Reading DLL.XML: enabled and disabled entries, relative and absolute paths, unreadable files.
#include "simhost/launch_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vexlor::simhost {
namespace {

// Three entries: a backslash relative path joined to the root with forward slashes, an absolute
// path kept as written with "TRUE" read as disabled, and an entry without Disabled whose path has
// its surrounding spaces trimmed.
TEST(LaunchList, ReadsEntriesResolvingPaths) {
  auto dir = std::filesystem::temp_directory_path() / "vexlor_launch_list_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "DLL.XML") << R"(<?xml version="1.0" encoding="Windows-1252"?>
<SimBase.Document Type="Launch" version="1,0">
  <Descr>Launch</Descr>
  <Launch.Addon><Name>One</Name><Disabled>False</Disabled><Path>Modules\One.so</Path></Launch.Addon>
  <Launch.Addon><Name>Two</Name><Disabled>TRUE</Disabled><Path>/abs/Two.so</Path></Launch.Addon>
  <Launch.Addon><Name>Three</Name><Path> Modules/Three.so </Path></Launch.Addon>
</SimBase.Document>)";
  // The second argument is the folder that relative paths resolve against; an empty `error` means
  // the file was read.
  auto list = readLaunchList((dir / "DLL.XML").string(), "/sim");
  ASSERT_TRUE(list.error.empty()) << list.error;
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].path, "/sim/Modules/One.so");
  EXPECT_FALSE(list.entries[0].disabled);
  EXPECT_EQ(list.entries[1].path, "/abs/Two.so");
  EXPECT_TRUE(list.entries[1].disabled);
  EXPECT_EQ(list.entries[2].path, "/sim/Modules/Three.so");
  std::filesystem::remove_all(dir);
}

// A file that cannot be opened and a document cut off mid-element each yield a non-empty error
// rather than a partial list.
TEST(LaunchList, MissingOrBrokenFileIsAnError) {
  EXPECT_FALSE(readLaunchList("/nonexistent/DLL.XML", "/").error.empty());
  auto file = std::filesystem::temp_directory_path() / "vexlor_broken_dll.xml";
  std::ofstream(file) << "<SimBase.Document><Launch.Addon>";
  EXPECT_FALSE(readLaunchList(file.string(), "/").error.empty());
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace vexlor::simhost
