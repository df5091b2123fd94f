// Installation runs: the version gates, the exit codes and what each outcome leaves behind.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/install_run.h"
#include "installer/module_version.h"

namespace vexlor::installer {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, before anything reads
// the file.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The real module with its version record changed to `version` (same length or shorter).
std::string moduleWithVersion(const std::string& version, const std::string& name = "VEXLOR5") {
  std::string bytes = readAll(VEXLOR_MODULE_PATH);
  const std::string record = "OriginalFilename=VEXLOR5\nProductVersion=5.157\n";
  const auto at = bytes.find(record);
  EXPECT_NE(at, std::string::npos);
  std::string changed = "OriginalFilename=" + name + "\nProductVersion=" + version;
  // NUL padding keeps the record's length, so every byte after it stays at its offset; resize
  // would cut a longer text.
  changed.resize(record.size(), '\0');
  bytes.replace(at, record.size(), changed);
  return bytes;
}

class InstallRun : public ::testing::Test {
 protected:
  // Each test gets its own temporary base and a sim root that passes the version gate. The module
  // payload is the text the module, and the reporters collect log text and message boxes.
  void SetUp() override {
    char pattern[] = "/tmp/vexlor-install-XXXXXX";
    base_ = ::mkdtemp(pattern);
    root_ = base_ + "/sim";
    fs::create_directories(root_);
    write(root_ + "/Prepar3D.version", "4.5.14.0\n");
    env_.payload.module = moduleBytes_;
    env_.payload.documents = {{"VEXLOR5 User Guide.md", "guide"}};
    env_.folders.registryFile = base_ + "/config/vexlor5/registry.ini";
    env_.folders.stateFolder = base_ + "/state/vexlor5";
    env_.reporter.logText = [this](std::string_view text) { log_ += text; };
    env_.reporter.box = [this](int code, std::string_view text) { boxes_.emplace_back(code, text); };
    options_.root = root_;
  }
  void TearDown() override { fs::remove_all(base_); }

  // Clears the collected log and boxes so each call's checks see only that run.
  int run() {
    log_.clear();
    boxes_.clear();
    return runInstallation(options_, env_);
  }

  std::string base_, root_;
  std::string moduleBytes_ = "the module";
  InstallOptions options_;
  InstallEnvironment env_;
  std::string log_;
  std::vector<std::pair<int, std::string>> boxes_;
};

TEST_F(InstallRun, SimulatorVersionGate) {
  struct Case {
    const char* version;  // nullptr: no version file
    int exitCode;
  };
  // Below 4.1 gives exit 1, and 4.1 or later gives 0, with a trailing newline accepted. A missing
  // or unreadable version file gives 3.
  const Case cases[] = {{"4.0.28.21686", 1}, {"4.0", 1},     {"3.9.9.9", 1}, {"4.1.0.0", 0}, {"4.5.14.0", 0},
                        {"5.0", 0},          {"5.0.0.1\n", 0}, {nullptr, 3},   {"four", 3},    {"4.1.x", 3}};
  for (const Case& c : cases) {
    // The root is rebuilt per case, so the module and DLL.XML exist only when that case succeeded.
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (c.version) write(root_ + "/Prepar3D.version", c.version);
    EXPECT_EQ(run(), c.exitCode) << (c.version ? c.version : "none") << "\n" << log_;
    EXPECT_EQ(fs::exists(root_ + "/Modules/VEXLOR5.so"), c.exitCode == 0) << (c.version ? c.version : "none");
    EXPECT_EQ(fs::exists(root_ + "/DLL.XML"), c.exitCode == 0);
  }
  // log_ still holds the last case's run, 4.1.x.
  EXPECT_NE(log_.find("This version was not found in this path!\r\n"), std::string::npos);
}

TEST_F(InstallRun, InstalledModuleVersions) {
  // Digits fill hex nibbles from the top and a letter suffix adds to the low bits. 5.15 is treated
  // as 5.150, as the log line below shows.
  EXPECT_EQ(encodeVersion("5.157"), 0x51570000u);
  EXPECT_EQ(encodeVersion("5.157a"), 0x51570001u);
  EXPECT_EQ(encodeVersion("5.15"), 0x51500000u);
  EXPECT_EQ(encodeVersion("5.1.5.7"), 0x51E50000u);
  const auto record = readVersionRecord(readAll(VEXLOR_MODULE_PATH));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->originalFilename, "VEXLOR5");
  EXPECT_EQ(record->productVersion, "5.157");
  // Text that is not ELF and the module's first 4096 bytes both give no record.
  EXPECT_FALSE(readVersionRecord("not an ELF file at all, but long enough to look at"));
  EXPECT_FALSE(readVersionRecord(readAll(VEXLOR_MODULE_PATH).substr(0, 4096)));

  struct Case {
    std::string installed;
    int exitCode;
    bool overwritten;
    const char* logLine;
  };
  // Equal or older versions are overwritten with exit 0. A later version, a letter suffix
  // included, gives 5 and is kept. A different OriginalFilename or unreadable bytes count as no
  // version.
  const Case cases[] = {
      {moduleWithVersion("5.157"), 0, true, "... Version 5.157 found.\r\n"},
      {moduleWithVersion("5.157a"), 5, false, "Installed version is later: it is not overwritten.\r\n"},
      {moduleWithVersion("5.160"), 5, false, "... Version 5.160 found.\r\n"},
      {moduleWithVersion("5.15"), 0, true, "... Version 5.150 found.\r\n"},
      {moduleWithVersion("9.999", "OTHER5"), 0, true, "... No previous valid version found.\r\n"},
      {"garbage", 0, true, "... No previous valid version found.\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/Modules");
    fs::remove(root_ + "/DLL.XML");
    fs::create_directories(root_ + "/Modules");
    write(root_ + "/Modules/VEXLOR5.so", c.installed);
    EXPECT_EQ(run(), c.exitCode) << c.logLine;
    EXPECT_EQ(readAll(root_ + "/Modules/VEXLOR5.so") == moduleBytes_, c.overwritten) << c.logLine;
    EXPECT_NE(log_.find(c.logLine), std::string::npos) << log_;
    // The launch list and the documents are done either way; only a written module gets the
    // completion box.
    EXPECT_TRUE(fs::exists(root_ + "/DLL.XML"));
    EXPECT_EQ(readAll(root_ + "/Modules/VEXLOR Documents/VEXLOR5 User Guide.md"), "guide");
    ASSERT_EQ(boxes_.size(), 1u);
    // The box code is 0 when the module was written and -5 when it was kept.
    EXPECT_EQ(boxes_[0].first, c.overwritten ? 0 : -5);
  }
}

TEST_F(InstallRun, ExitCodesAndWhatTheyLeave) {
  // Success: module with its fixed time stamp, read-only for others, the launch list, the
  // registry stand-in, both logs.
  EXPECT_EQ(run(), 0);
  // On success the module gets mode 0755 and the fixed modification time, and DLL.XML gets 0644.
  // The registry file records SetupPath. The install log starts with its header, holds the end
  // marker and is copied unchanged to the state folder.
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/Modules/VEXLOR5.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_mtime, 1593148275);
  ASSERT_EQ(::stat((root_ + "/DLL.XML").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(readAll(env_.folders.registryFile), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VEXLOR5]\r\nSetupPath=" + root_ + "/Modules\r\n");
  const std::string installLog = readAll(root_ + "/Modules/VEXLOR5 Install.log");
  EXPECT_EQ(installLog.rfind("Installer for VEXLOR5.DLL version 5.157\r\n\r\n", 0), 0u);
  EXPECT_NE(installLog.find("\r\n*************** End of Install Log ***************\r\n"), std::string::npos);
  EXPECT_EQ(readAll(env_.folders.stateFolder + "/VEXLOR5 Install.log"), installLog);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, 0);

  // Silent: no information box, the same exit code; a refusal still shows its box.
  options_.silent = true;
  // Silent mode drops the box only on success; a refused version still shows it.
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(boxes_.empty());
  write(root_ + "/Prepar3D.version", "4.0.0.0");
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].second, "This P3D installation is not suitable for this version of VEXLOR.\r");
  // A passing version again, so the later steps do not stop at the gate.
  write(root_ + "/Prepar3D.version", "4.5.0.0");

  // A corrupt launch list stays as it was: 7.
  const std::string corrupt = "<SimBase.Document><Launch.Addon><Path>x.dll</Path>";
  write(root_ + "/DLL.XML", corrupt);
  // A DLL.XML that cannot be parsed is left byte for byte as it was.
  EXPECT_EQ(run(), 7);
  EXPECT_EQ(readAll(root_ + "/DLL.XML"), corrupt);
  EXPECT_NE(log_.find("Cannot edit the DLL.XML file to activate VEXLOR.\r\n"), std::string::npos);
  fs::remove(root_ + "/DLL.XML");

  // The module cannot be written: 6, and nothing after that step is done.
  fs::remove_all(root_ + "/Modules");
  // A file in place of Modules blocks the module write, and the run stops before creating DLL.XML.
  write(root_ + "/Modules", "a file where the folder should be");
  EXPECT_EQ(run(), 6);
  EXPECT_FALSE(fs::exists(root_ + "/DLL.XML"));
  fs::remove(root_ + "/Modules");

  // No installation named anywhere: 3; then the registry stand-in names one.
  options_.root.reset();
  // With no root given, the installation is found only through the registry file's AppPath.
  EXPECT_EQ(run(), 3);
  fs::create_directories(base_ + "/config/vexlor5");
  write(env_.folders.registryFile, "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v4]\r\nAppPath=" + root_ + "/\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_NE(log_.find("... >>>  OK! FOUND Prepar3D v4!  <<< ...\r\n     AppPath=" + root_ + "/\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ + "/Modules/VEXLOR5.so"));
}

TEST_F(InstallRun, SeparateFolderAndSecondInstall) {
  // With a separate folder, the module and its Modules folder go there, while DLL.XML and
  // SimConnect.XML stay in the sim root.
  options_.separateFolder = base_ + "/addons/";
  fs::create_directories(base_ + "/addons");
  write(root_ + "/SimConnect.XML", "<SimBase.Document>\r\n</SimBase.Document>\r\n");
  EXPECT_EQ(run(), 0) << log_;
  EXPECT_EQ(readAll(base_ + "/addons/Modules/VEXLOR5.so"), moduleBytes_);
  EXPECT_FALSE(fs::exists(root_ + "/Modules"));
  const std::string dll = readAll(root_ + "/DLL.XML");
  EXPECT_NE(dll.find("<Path>" + base_ + "/addons/Modules/VEXLOR5.so</Path>"), std::string::npos);
  EXPECT_NE(readAll(env_.folders.registryFile).find("SetupPath=" + base_ + "/addons/Modules\r\n"), std::string::npos);
  EXPECT_NE(readAll(root_ + "/SimConnect.XML").find("<Scope>local</Scope>"), std::string::npos);

  // Again: one entry, the same text.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(readAll(root_ + "/DLL.XML"), dll);
  EXPECT_NE(log_.find("... VEXLOR5 section already exists but will be replaced.\r\n"), std::string::npos);
  EXPECT_NE(log_.find("... \"local\" section already exists, file not modified.\r\n"), std::string::npos);
}

TEST(InstallArguments, SwitchesAreSeparateArguments) {
  // Switch letters match regardless of case, and /P takes the next argument whole, spaces
  // included.
  auto parsed = parseArguments({"/s", "/D", "/P", "/opt/my sim/", "--root", "/sim"});
  EXPECT_TRUE(parsed.error.empty());
  EXPECT_TRUE(parsed.options.silent);
  EXPECT_TRUE(parsed.options.details);
  EXPECT_EQ(parsed.options.separateFolder, "/opt/my sim/");
  EXPECT_EQ(parsed.options.root, "/sim");
  // /P with nothing after it, an unknown switch like /Sx, and several switches in one argument are
  // all errors.
  EXPECT_FALSE(parseArguments({"/P"}).error.empty());
  EXPECT_FALSE(parseArguments({"/Sx"}).error.empty());
  EXPECT_FALSE(parseArguments({"/S /P x"}).error.empty()) << "one argument is one switch";
}

}  // namespace
}  // namespace vexlor::installer
