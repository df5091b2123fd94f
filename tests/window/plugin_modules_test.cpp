// Driver libraries and plug-in modules: found by their exports without loading, chained, unloaded in order.
#include "host/window/plugin_modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "host/window/elf_exports.h"
#include "tests/support/platform/recording_log.h"

namespace vexlor::window {
namespace {

// Folder of prebuilt test libraries, set at build time through VEXLOR_WINDOW_PLUGINS.
const std::string kFolder = VEXLOR_WINDOW_PLUGINS;

// The file is read as bytes and parsed, so the library's exports are found without loading it.
TEST(ElfExports, ReadsTheDynamicSymbolsOfARealObject) {
  auto image = platform::localFileSystem().readFile(kFolder + "/plugin_good.dll");
  ASSERT_TRUE(image.status.ok());
  const auto names = elfDynamicExports(image.data);
  EXPECT_TRUE(exportsAll(names, {"MyStarter", "MyEnder", "MyChainer", "TestCounts"}));
  EXPECT_FALSE(exportsAll(names, {"MyStarter", "Missing"}));
}

TEST(ElfExports, DamagedImagesGiveNothing) {
  auto image = platform::localFileSystem().readFile(kFolder + "/plugin_good.dll");
  ASSERT_TRUE(image.status.ok());
  const std::string& good = image.data;
  // Bad images: empty, a non-ELF header, 63 bytes (one short of the 64-byte ELF64 header) and the
  // first half of a real file.
  std::vector<std::string> bad = {"", "MZ\x90\x00 a Windows DLL", good.substr(0, 63), good.substr(0, good.size() / 2)};
  std::string wildTable = good;
  // Offset 0x28 holds the 8-byte section-header table offset of an ELF64 header; all 0xff points
  // the table far outside the image.
  for (int i = 0; i < 8; ++i) wildTable[0x28 + i] = '\xff';
  bad.push_back(wildTable);
  std::string wildCount = good;
  // Offset 0x3C holds the 2-byte section-header count; 0xffff asks for far more headers than the
  // image holds.
  wildCount[0x3C] = '\xff', wildCount[0x3D] = '\xff';
  bad.push_back(wildCount);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(exportsAll(elfDynamicExports(bad[i]), {"MyStarter"}));
  }
  // Every byte flipped in turn: never a crash, never a read outside the image.
  std::string probe = good.substr(0, std::min<std::size_t>(good.size(), 4096));
  // Every 7th byte of the first 4096 is XORed with 0x5A; the result is ignored, and the test
  // passes as long as parsing neither crashes nor reads out of bounds.
  for (std::size_t i = 0; i < probe.size(); i += 7) {
    std::string flipped = probe;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    (void)elfDynamicExports(flipped);
  }
}

// SetUp points VEXLOR_TEST_LOAD_MARK at a per-process file, which a library with a constructor
// creates if it is ever loaded. It also drops a non-ELF notelf.dll into the folder. TearDown
// removes both.
class PluginModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mark_ = "/tmp/vexlor-load-mark-" + std::to_string(::getpid());
    ::setenv("VEXLOR_TEST_LOAD_MARK", mark_.c_str(), 1);
    std::ofstream(kFolder + "/notelf.dll") << "not a library";
  }
  void TearDown() override {
    ::unlink(mark_.c_str());
    ::unlink((kFolder + "/notelf.dll").c_str());
  }
  // RTLD_NOLOAD only finds a library the process already has loaded, so this never loads one
  // itself. T matches the element type each library's TestCounts writes: long for HwLink64,
  // std::uint64_t for the plug-in.
  template <class T>
  void counts(const char* file, T out[5]) {
    void* handle = ::dlopen((kFolder + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << file << " is not loaded";
    reinterpret_cast<void (*)(T*)>(::dlsym(handle, "TestCounts"))(out);
    ::dlclose(handle);
  }
  // Also uses RTLD_NOLOAD, so asking never loads the library; the extra reference is dropped at
  // once.
  bool loaded(const char* file) {
    void* handle = ::dlopen((kFolder + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  }

  std::string mark_;
  platform::RecordingLog log_;
  std::uint64_t slept_ = 0;
};

TEST_F(PluginModulesTest, LoadChainUnload) {
  // The sleep callback only adds up the requested milliseconds, so unload's wait can be checked
  // without real sleeping.
  PluginModules modules({kFolder, &platform::localFileSystem(), &log_,
                         {}, [this](std::uint64_t ms) { slept_ += ms; }});
  int readImage = 0;
  LinkageTable linkage{};
  // HwLink64 receives the linkage table and records slot 0's pointer, which is checked at hw[4].
  linkage[0] = &readImage;
  // 0x10001 reaches the plug-in, which records it at plugin[4].
  modules.load(linkage, 0x10001);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Loaded HwLink64.DLL okay!", "Loaded plugin_good.dll okay!"}));
  EXPECT_TRUE(modules.hwLinkLoaded());
  EXPECT_FALSE(modules.hwAuxLoaded());
  EXPECT_EQ(modules.pluginCount(), 1u);
  // The library with a constructor but not all three entries was never loaded.
  EXPECT_NE(::access(mark_.c_str(), F_OK), 0);
  EXPECT_FALSE(loaded("plugin_ctor.dll"));

  // The expected counts below fit these calls: two driverChains calls show as 2 at hw[3], and one
  // driverInputChains call as 1 at hw[2]. Likewise pluginChainers(0) twice gives 2 at plugin[2],
  // and pluginChainers(1) once gives 1 at plugin[3].
  modules.driverChains();
  modules.driverInputChains();
  modules.driverChains();
  modules.pluginChainers(0);
  modules.pluginChainers(1);
  modules.pluginChainers(0);
  long hw[5];
  counts("HwLink64.DLL", hw);
  EXPECT_EQ(hw[0], 1);
  EXPECT_EQ(hw[2], 1);
  EXPECT_EQ(hw[3], 2);
  EXPECT_EQ(hw[4], reinterpret_cast<long>(&readImage));
  std::uint64_t plugin[5];
  counts("plugin_good.dll", plugin);
  EXPECT_EQ(plugin[0], 1u);
  EXPECT_EQ(plugin[2], 2u);
  EXPECT_EQ(plugin[3], 1u);
  EXPECT_EQ(plugin[4], 0x10001u);

  modules.unload();
  EXPECT_FALSE(modules.hwLinkLoaded());
  EXPECT_EQ(modules.pluginCount(), 0u);
  // unload's only sleep is the pause after the driver stops.
  EXPECT_EQ(slept_, PluginModules::kAfterDriverStopMs);
  EXPECT_FALSE(loaded("plugin_good.dll"));
  EXPECT_FALSE(loaded("HwLink64.DLL"));
}

TEST_F(PluginModulesTest, AMissingFolderOrLibraryIsSilent) {
  // The folder does not exist, so load finds nothing and logs nothing.
  PluginModules modules({"/nonexistent/vexlor", &platform::localFileSystem(),
                         &log_, {}, {}});
  modules.load({}, 0);
  EXPECT_TRUE(log_.lines().empty());
  EXPECT_FALSE(modules.hwLinkLoaded());
}

}  // namespace
}  // namespace vexlor::window
