// The module's file system: a refused read is said once per file and reason; the rest passes through.
#include "host/lifecycle/reporting_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "tests/support/platform/recording_log.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::host {
namespace {

// Three failures are set up: a FIFO made with mkfifo, a 5-byte file read with a 4-byte limit, and
// a missing file. Over three rounds only the first two are logged, once each. The missing file is
// never logged. A limit of 5 equal to the size reads the file. Turning the FIFO path into a folder
// gives a new reason, EISDIR, which is logged again. replaceFile and exists pass straight through.
TEST(ReportingFileSystemTest, RefusedReadsAreSaidOncePerFileAndReason) {
  vexlor::testing::TempFolder folder;
  platform::RecordingLog log;
  ReportingFileSystem files(platform::localFileSystem(), log);
  const std::string fifo = folder.file("flight.FLT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = folder.file("plan.PLN");
  vexlor::testing::writeText(big, "12345");

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files.readFile(fifo).status.error, platform::kNotRegularFile);
    EXPECT_EQ(files.readFileUpTo(big, 4).status.error, platform::kFileTooLarge);
    EXPECT_EQ(files.readFile(folder.file("missing.lua")).status.error, ENOENT);
  }
  EXPECT_EQ(files.readFileUpTo(big, 5).data, "12345");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "### File \"" + fifo + "\" not read: a FIFO, not a regular file");
  EXPECT_EQ(log.lines()[1], "### File \"" + big + "\" not read: larger than the 4-byte limit (5 bytes)");

  ::unlink(fifo.c_str());
  std::filesystem::create_directory(fifo);
  EXPECT_EQ(files.readFile(fifo).status.error, EISDIR);
  ASSERT_EQ(log.lines().size(), 3u) << "a new reason is said again";
  EXPECT_EQ(log.lines()[2], "### File \"" + fifo + "\" not read: a folder, not a regular file");

  ASSERT_TRUE(files.replaceFile(folder.file("a.ini"), "x").ok());
  EXPECT_TRUE(files.exists(folder.file("a.ini")));
}

}  // namespace
}  // namespace vexlor::host
