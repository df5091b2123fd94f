// The file-system contract, run against the real one and the fault-injecting wrapper without faults.
#include "platform/file_system.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::platform {
namespace {

// The same tests run once for each type: for FileSystem they use the process-wide
// localFileSystem(), otherwise the fixture's own FaultyFileSystem, which is set up with no faults.
template <typename T>
class FileSystemContractTest : public ::testing::Test {
 protected:
  FileSystem& fs() {
    if constexpr (std::is_same_v<T, FileSystem>) {
      return localFileSystem();
    } else {
      return faulty_;
    }
  }
  // Each test gets its own temporary folder, so the entry counts below see only what that test
  // made.
  testing::TempFolder folder;

 private:
  testing::FaultyFileSystem faulty_;
};

using Implementations = ::testing::Types<FileSystem, testing::FaultyFileSystem>;
TYPED_TEST_SUITE(FileSystemContractTest, Implementations);

// Counts the direct entries of a folder, without recursing; tests use it to show that no temporary
// file was left beside the target.
std::size_t entries(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TYPED_TEST(FileSystemContractTest, ReplaceIsWholeAndKeepsPermissions) {
  const std::string path = this->folder.file("a.ini");
  // A file that is not there yet is reported through status.error as ENOENT.
  EXPECT_EQ(this->fs().readFile(path).status.error, ENOENT);
  ASSERT_TRUE(this->fs().replaceFile(path, "one").ok());
  ::chmod(path.c_str(), 0640);
  // Nine bytes with an embedded NUL check that the data is handled by its length, not as a C
  // string.
  ASSERT_TRUE(this->fs().replaceFile(path, std::string("two\0three", 9)).ok());
  const auto read = this->fs().readFile(path);
  ASSERT_TRUE(read.status.ok());
  EXPECT_EQ(read.data, std::string("two\0three", 9));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits and leaves out the file type.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(this->folder.path()), 1u) << "no temporary file is left";
}

TYPED_TEST(FileSystemContractTest, FailedReplaceLeavesNoTraceAndTheOldFile) {
  const std::string path = this->folder.file("dir");
  std::filesystem::create_directory(path);  // renaming a file over a folder fails
  EXPECT_FALSE(this->fs().replaceFile(path, "x").ok());
  // The folder still holds only "dir", so the failed replace left no temporary file behind.
  EXPECT_EQ(entries(this->folder.path()), 1u);
  // A missing parent folder makes the replace fail.
  EXPECT_FALSE(this->fs().replaceFile(this->folder.file("missing/a.ini"), "x").ok());
}

TYPED_TEST(FileSystemContractTest, CreateRenameRemove) {
  const std::string path = this->folder.file("a.log");
  {
    // Each handle lives in its own block and is closed before the next open of the same path.
    auto opened = this->fs().createForWrite(path);
    ASSERT_TRUE(opened.status.ok());
    ASSERT_TRUE(opened.file->write("abc").ok());
    ASSERT_TRUE(opened.file->sync().ok());
  }
  {
    auto again = this->fs().createForWrite(path);  // empties an existing file
    ASSERT_TRUE(again.status.ok());
    ASSERT_TRUE(again.file->write("d").ok());
  }
  // "d" rather than "abcd" shows that the second createForWrite truncated the file.
  EXPECT_EQ(this->fs().readFile(path).data, "d");
  ASSERT_TRUE(this->fs().rename(path, this->folder.file("b.log")).ok());
  EXPECT_FALSE(this->fs().exists(path));
  EXPECT_TRUE(this->fs().exists(this->folder.file("b.log")));
  ASSERT_TRUE(this->fs().remove(this->folder.file("b.log")).ok());
  // Removing the file a second time reports ENOENT.
  EXPECT_EQ(this->fs().remove(this->folder.file("b.log")).error, ENOENT);
  EXPECT_EQ(this->fs().createForWrite(this->folder.file("no/such.log")).status.error, ENOENT);
}

// Everything a user may leave under a file's name: each is read without blocking or refused with
// its own code before anything is read, however large the file claims to be.
TYPED_TEST(FileSystemContractTest, GuardedReadsRefuseWhatIsNotASmallRegularFile) {
  const std::string fifo = this->folder.file("fifo.ini");
  // A FIFO opened for reading would wait for a writer; the guarded read must refuse it instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = this->folder.file("zero.ini");
  // The link leads to a character device that never ends, so an unguarded read would not stop.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string dir = this->folder.file("dir.ini");
  std::filesystem::create_directory(dir);
  const std::string big = this->folder.file("big.ini");
  testing::writeText(big, "");
  std::filesystem::resize_file(big, 1001);  // sparse: claims its size without holding it
  const std::string small = this->folder.file("small.ini");
  testing::writeText(small, "[General]\r\n");
  const std::string linked = this->folder.file("linked.ini");
  // A link to a small regular file is followed and read like the file itself.
  std::filesystem::create_symlink(small, linked);

  struct Case {
    std::string path;
    int error;
    const char* what;
  };
  // Each case gives the expected error code and a piece of the message; an empty `what` matches
  // any message, because find("") returns 0.
  const Case cases[] = {
      {fifo, kNotRegularFile, "a FIFO"},  {zero, kNotRegularFile, "a character device"},
      {dir, EISDIR, "a folder"},          {big, kFileTooLarge, "1000-byte limit"},
      {small, 0, ""},                     {linked, 0, ""},
      {this->folder.file("none"), ENOENT, ""},
  };
  for (const auto& c : cases) {
    // With a limit of 1000 bytes, the 1001-byte sparse file is over the limit while the 11-byte
    // small file is well under it.
    const auto read = this->fs().readFileUpTo(c.path, 1000);
    EXPECT_EQ(read.status.error, c.error) << c.path;
    EXPECT_NE(read.status.message.find(c.what), std::string::npos) << read.status.message;
    // Only a successful read returns data; every refused read leaves it empty.
    EXPECT_EQ(read.data, c.error == 0 ? "[General]\r\n" : "") << c.path;
  }
  EXPECT_EQ(this->fs().readFile(fifo).status.error, kNotRegularFile) << "readFile is guarded too";
  EXPECT_EQ(this->fs().createForWrite(fifo).status.error, kNotRegularFile) << "no wait for a reader";
}

TYPED_TEST(FileSystemContractTest, ReplaceGoesThroughALinkAndLeavesWhatItMayNotWrite) {
  testing::TempFolder elsewhere;
  const std::string target = elsewhere.file("real.ini");
  testing::writeText(target, "old");
  const std::string link = this->folder.file("a.ini");
  std::filesystem::create_symlink(target, link);
  // Replacing through a link writes the file the link points at, and the link itself stays a link
  // to the same path.
  ASSERT_TRUE(this->fs().replaceFile(link, "new").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  EXPECT_EQ(testing::readText(target), "new");
  // The new content is prepared beside the real file, in its own folder, and leaves only real.ini
  // there.
  EXPECT_EQ(entries(elsewhere.path()), 1u) << "replaced in its own folder, nothing left there";

  const std::string dangling = this->folder.file("dangling.ini");
  std::filesystem::create_symlink(elsewhere.file("missing.ini"), dangling);
  const std::string readOnly = this->folder.file("ro.ini");
  testing::writeText(readOnly, "keep");
  ::chmod(readOnly.c_str(), 0444);
  const std::string fifo = this->folder.file("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;
  };
  // For each case checkReplaceable and replaceFile must agree: a dangling link gives ENOENT, a
  // read-only file EACCES, and a FIFO kNotRegularFile.
  for (const auto& c : {Case{dangling, ENOENT}, Case{readOnly, EACCES}, Case{fifo, kNotRegularFile}}) {
    EXPECT_EQ(this->fs().checkReplaceable(c.path).error, c.error) << c.path;
    EXPECT_EQ(this->fs().replaceFile(c.path, "x").error, c.error) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere.file("missing.ini"))) << "no file made through a dangling link";
  EXPECT_EQ(testing::readText(readOnly), "keep");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  // The four entries are a.ini, dangling.ini, ro.ini and fifo.ini.
  EXPECT_EQ(entries(this->folder.path()), 4u) << "no temporary file is left";
}

}  // namespace
}  // namespace vexlor::platform
