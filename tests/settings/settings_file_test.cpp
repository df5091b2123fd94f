// The settings file over a temporary folder: atomic writes, no needless writes, a section buffer
// that stays true, and failures that leave the file as it was.
#include "settings/settings_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>

#include "tests/support/platform/recording_log.h"
#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::settings {
namespace {

using testing::FaultyFileSystem;
using testing::readText;
using testing::TempFolder;
using testing::writeText;

// Each test gets its own temporary folder, a fault-injecting file system and a SettingsFile bound
// to VEXLOR5.ini inside that folder. The members are initialised in declaration order, so `path`
// can use `folder` and `file` can use `fs` and `path`; moving `file` above them would hand it
// members not yet built.
class SettingsFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  FaultyFileSystem fs;
  std::string path = folder.file("VEXLOR5.ini");
  SettingsFile file{fs, path};
};

// Two sections with CRLF line ends and a blank line between them; several tests compare the file
// byte for byte against this text or an edit of it.
constexpr const char* kText =
    "[General]\r\nUpdatedByVersion=5157\r\nConsole=No\r\n\r\n[Buttons]\r\n1=R0,1,C65538,0\r\n";

// A file that does not exist reads as no value and as a section of size 0; the first write creates
// it holding only that section.
TEST_F(SettingsFileTest, MissingFileReadsEmptyAndIsCreatedByTheFirstWrite) {
  EXPECT_FALSE(file.readString("General", "Console"));
  EXPECT_EQ(file.loadSection("General"), 0u);
  ASSERT_TRUE(file.writeString("General", "Console", "Yes").ok());
  EXPECT_EQ(readText(path), "[General]\r\nConsole=Yes\r\n");
}

// Section and key names match whatever their case, yet the file keeps its own spelling "General"
// and "Console". A new key goes at the end of its section, ahead of the blank line, and the
// Buttons section is left byte for byte as it was.
TEST_F(SettingsFileTest, SetAndRemoveKeepOrderAndOtherSectionsByteIdentical) {
  writeText(path, kText);
  ASSERT_TRUE(file.writeString("general", "console", "Yes").ok());
  ASSERT_TRUE(file.writeString("General", "Added", "1").ok());
  ASSERT_TRUE(file.removeString("GENERAL", "UpdatedByVersion").ok());
  EXPECT_EQ(readText(path), "[General]\r\nConsole=Yes\r\nAdded=1\r\n\r\n[Buttons]\r\n1=R0,1,C65538,0\r\n");
}

// `replaceCalls` counts file replacements. Writing an equal value, removing an absent key, writing
// back an unread-and-unchanged section and repairing a file with nothing to mend must each end
// without one.
TEST_F(SettingsFileTest, NothingChangedMeansNothingWritten) {
  writeText(path, kText);
  ASSERT_TRUE(file.writeString("General", "Console", "No").ok());
  ASSERT_TRUE(file.removeString("General", "NotThere").ok());
  file.loadSection("General");
  ASSERT_TRUE(file.writeBack("General").ok());
  ASSERT_TRUE(file.repair().ok());
  EXPECT_EQ(fs.replaceCalls, 0);
}

// The BOM and the unclosed "[General" make a repair needed; the fault answers every "replace" with
// EROFS, so the status carries that errno and the damaged bytes stay on disk.
TEST_F(SettingsFileTest, FailedRepairLeavesTheOriginalIntact) {
  const std::string broken = "\xEF\xBB\xBF[General\r\nstray\r\n";
  writeText(path, broken);
  fs.fault = [](const std::string& op, const std::string&) { return op == "replace" ? EROFS : 0; };
  const auto status = file.repair();
  EXPECT_EQ(status.error, EROFS);
  EXPECT_EQ(readText(path), broken);
}

// With every read failing, a write reports EIO and never reaches a replace, so a file whose
// content could not be read is not overwritten with text built without it.
TEST_F(SettingsFileTest, UnreadableFileIsNeverReplaced) {
  writeText(path, kText);
  fs.fault = [](const std::string& op, const std::string&) { return op == "read" ? EIO : 0; };
  EXPECT_EQ(file.writeString("General", "Console", "Yes").error, EIO);
  EXPECT_EQ(fs.replaceCalls, 0);
  EXPECT_EQ(readText(path), kText);
}

// The file is changed behind the buffer's back after the first `value` call; the value afterwards
// reads "2" only because `repair` dropped the buffered section.
TEST_F(SettingsFileTest, RepairRewritesTheFileAndForgetsTheBuffer) {
  writeText(path, "[General]\r\nA=1\r\n");
  EXPECT_EQ(file.value("General", "A"), "1");
  writeText(path, "[General\r\nA=2\r\n");
  ASSERT_TRUE(file.repair().ok());
  EXPECT_EQ(readText(path), "[General]\r\nA=2\r\n");
  EXPECT_EQ(file.value("General", "A"), "2") << "the buffer was reloaded";
}

// A megabyte of NULs plus a stray line: repair writes the mended text and keeps the damaged bytes
// in `path + ".bak"`. A second repair, a repair of a valid file, and a repair whose backup cannot
// be written are each checked for how they treat the backup and the file.
TEST_F(SettingsFileTest, RepairKeepsWhatItChangedAsABackupAndOnlyThen) {
  const std::string damaged = std::string(1 << 20, '\0') + "[General]\r\nA=1\r\nstray line\r\n";
  writeText(path, damaged);
  ASSERT_TRUE(file.repair().ok());
  EXPECT_EQ(readText(path), "[General]\r\nA=1\r\n!1=stray line\r\n");
  EXPECT_EQ(readText(file.backupPath()), damaged) << "the megabyte of zeros can be recovered";
  EXPECT_EQ(file.backupPath(), path + ".bak");

  ASSERT_TRUE(file.repair().ok());  // nothing left to mend: the backup stays as it was
  EXPECT_EQ(readText(file.backupPath()), damaged);

  TempFolder clean;
  writeText(clean.file("VEXLOR5.ini"), kText);
  SettingsFile valid{fs, clean.file("VEXLOR5.ini")};
  ASSERT_TRUE(valid.repair().ok());
  EXPECT_EQ(readText(clean.file("VEXLOR5.ini.bak")), "<missing>") << "a valid file needs no backup";

  // Only a replace aimed at the backup path fails, with ENOSPC; the main file stays unrepaired, so
  // the backup is written before the file is replaced.
  fs.fault = [this](const std::string& op, const std::string& p) { return op == "replace" && p == file.backupPath() ? ENOSPC : 0; };
  writeText(path, "[General\r\n");
  EXPECT_EQ(file.repair().error, ENOSPC);
  EXPECT_EQ(readText(path), "[General\r\n") << "no repair without its backup";
}

// A FIFO at the path is refused by reads, writes and repair alike, three rounds over, yet only one
// report line results. The read-only half then expects EACCES on repair and each write, one
// report, reads that still work and no backup.
TEST_F(SettingsFileTest, RefusedFilesAndFailedWritesAreReportedOnceEach) {
  platform::RecordingLog reports;
  file.setReporter(reports);
  // `mkfifo` makes the settings path a named pipe rather than a regular file.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(file.readString("General", "Console"));
    EXPECT_EQ(file.writeString("General", "Console", "Yes").error, platform::kNotRegularFile);
  }
  EXPECT_EQ(file.repair().error, platform::kNotRegularFile);
  ASSERT_EQ(reports.lines().size(), 1u);
  EXPECT_EQ(reports.lines()[0], "### Settings not read from \"" + path + "\": a FIFO, not a regular file");

  // Clearing the log makes the read-only half count only its own report lines.
  reports.clear();
  ::unlink(path.c_str());
  const std::string damaged = "[General\r\nConsole=No\r\n";
  writeText(path, damaged);
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(file.repair().error, EACCES);
  EXPECT_EQ(file.value("General", "Console"), "No") << "a read-only file is still read";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(file.writeString("General", "Console", "Yes").error, EACCES);
  EXPECT_EQ(readText(path), damaged);
  EXPECT_EQ(readText(file.backupPath()), "<missing>");
  ASSERT_EQ(reports.lines().size(), 1u);
  EXPECT_EQ(reports.lines()[0], "### Settings could not be written to \"" + path + "\": a read-only file");
}

// With General buffered, `setValue` on Buttons must load Buttons first; otherwise the write-back
// would hold only key 2 and lose "1=R0,1,C65538,0".
TEST_F(SettingsFileTest, BufferEditOfAnotherSectionLoadsItFirst) {
  writeText(path, kText);
  file.loadSection("General");
  file.setValue("Buttons", "2", "R0,2,C65539,0");
  ASSERT_TRUE(file.writeBack("Buttons").ok());
  EXPECT_EQ(readText(path), "[General]\r\nUpdatedByVersion=5157\r\nConsole=No\r\n\r\n[Buttons]\r\n"
                            "1=R0,1,C65538,0\r\n2=R0,2,C65539,0\r\n");
}

// A direct `writeString` while General is buffered must update the buffer too, or the later
// `writeBack` would restore the old "No".
TEST_F(SettingsFileTest, ProfileWritesKeepTheCachedSectionTrue) {
  writeText(path, kText);
  file.loadSection("General");
  ASSERT_TRUE(file.writeString("General", "Console", "Yes").ok());
  EXPECT_EQ(file.value("General", "Console"), "Yes");
  ASSERT_TRUE(file.writeBack("General").ok());
  EXPECT_EQ(file.readString("General", "Console"), "Yes") << "the write-back did not bring back the old value";
}

// `generation()` is a stamp taken at read time. A key written after the stamp refuses both
// `setValueUnlessNewer` and `removeValueUnlessNewer` with that stamp, a key untouched since
// accepts, and the refusal outlives the section leaving the buffer.
TEST_F(SettingsFileTest, WriteBackNeverOverwritesAValueWrittenSince) {
  writeText(path, kText);
  file.loadSection("General");
  const auto readAt = file.generation();
  ASSERT_TRUE(file.writeString("General", "Console", "Yes").ok());  // a run-time write
  EXPECT_FALSE(file.setValueUnlessNewer("General", "Console", "No", readAt));
  EXPECT_TRUE(file.setValueUnlessNewer("General", "Other", "1", readAt));
  file.loadSection("Buttons");  // evicting the cached section does not forget the stamp
  EXPECT_FALSE(file.setValueUnlessNewer("General", "Console", "No", readAt));
  EXPECT_FALSE(file.removeValueUnlessNewer("General", "Console", readAt));
  ASSERT_TRUE(file.writeBack("General").ok());
  EXPECT_EQ(file.readString("General", "Console"), "Yes");
}

// `copyValue` writes at most size − 1 characters plus a terminator: into 4 bytes "abcdef" becomes
// "abc" and returns 3. A size of 0 writes nothing at all, and a missing key writes an empty string
// and returns 0.
TEST_F(SettingsFileTest, CopyValueHonoursTheDestinationSize) {
  writeText(path, "[General]\r\nPath=abcdef\r\n");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(file.copyValue("General", "Path", std::span<char>(buffer, 0)), 0u);
  EXPECT_EQ(buffer[0], 'x') << "a zero-size destination gets nothing";
  EXPECT_EQ(file.copyValue("General", "Path", buffer), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(file.copyValue("General", "Missing", buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

// 12000 lines of 17 to 22 bytes each ("11999=R0,31,C65538,0\r\n" is 22) give a section well above
// 128000, and the last key, an appended key, the first key and the following section must all
// survive the write-back.
TEST_F(SettingsFileTest, SectionLargerThanTheOldBufferIsNotCut) {
  std::string text = "[Buttons]\r\n";
  for (int i = 0; i < 12000; ++i) text += std::to_string(i) + "=R0," + std::to_string(i % 32) + ",C65538,0\r\n";
  text += "[General]\r\nA=1\r\n";
  writeText(path, text);
  EXPECT_GT(file.loadSection("Buttons"), 128'000u);
  EXPECT_EQ(file.value("Buttons", "11999"), "R0,31,C65538,0");
  file.setValue("Buttons", "12000", "R0,1,C1,0");
  ASSERT_TRUE(file.writeBack("Buttons").ok());
  EXPECT_EQ(file.readString("Buttons", "0"), "R0,0,C65538,0");
  EXPECT_EQ(file.readString("Buttons", "12000"), "R0,1,C1,0");
  EXPECT_EQ(file.readString("General", "A"), "1");
}

}  // namespace
}  // namespace vexlor::settings
