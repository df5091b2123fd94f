// The file-system contract, run against the real one and the fault-injecting wrapper without faults.
#include "platform/file_system.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/settings/faulty_file_system.h"

namespace vexlor::platform {
namespace {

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
  testing::TempFolder folder;

 private:
  testing::FaultyFileSystem faulty_;
};

using Implementations = ::testing::Types<FileSystem, testing::FaultyFileSystem>;
TYPED_TEST_SUITE(FileSystemContractTest, Implementations);

std::size_t entries(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TYPED_TEST(FileSystemContractTest, ReplaceIsWholeAndKeepsPermissions) {
  const std::string path = this->folder.file("a.ini");
  EXPECT_EQ(this->fs().readFile(path).status.error, ENOENT);
  ASSERT_TRUE(this->fs().replaceFile(path, "one").ok());
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(this->fs().replaceFile(path, std::string("two\0three", 9)).ok());
  const auto read = this->fs().readFile(path);
  ASSERT_TRUE(read.status.ok());
  EXPECT_EQ(read.data, std::string("two\0three", 9));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(this->folder.path()), 1u) << "no temporary file is left";
}

TYPED_TEST(FileSystemContractTest, FailedReplaceLeavesNoTraceAndTheOldFile) {
  const std::string path = this->folder.file("dir");
  std::filesystem::create_directory(path);  // renaming a file over a folder fails
  EXPECT_FALSE(this->fs().replaceFile(path, "x").ok());
  EXPECT_EQ(entries(this->folder.path()), 1u);
  EXPECT_FALSE(this->fs().replaceFile(this->folder.file("missing/a.ini"), "x").ok());
}

TYPED_TEST(FileSystemContractTest, CreateRenameRemove) {
  const std::string path = this->folder.file("a.log");
  {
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
  EXPECT_EQ(this->fs().readFile(path).data, "d");
  ASSERT_TRUE(this->fs().rename(path, this->folder.file("b.log")).ok());
  EXPECT_FALSE(this->fs().exists(path));
  EXPECT_TRUE(this->fs().exists(this->folder.file("b.log")));
  ASSERT_TRUE(this->fs().remove(this->folder.file("b.log")).ok());
  EXPECT_EQ(this->fs().remove(this->folder.file("b.log")).error, ENOENT);
  EXPECT_EQ(this->fs().createForWrite(this->folder.file("no/such.log")).status.error, ENOENT);
}

}  // namespace
}  // namespace vexlor::platform
