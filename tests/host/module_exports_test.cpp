// The built module's C exports: the start-up gate, the allocator, and a DLLStop that may come twice.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

template <typename Fn>
Fn symbol(void* module, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(module, name));
}

TEST(ModuleExports, GateAllocatorAndDoubleStop) {
  void* module = ::dlopen(VEXLOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  auto start = symbol<void (*)()>(module, "DLLStart");
  auto stop = symbol<void (*)()>(module, "DLLStop");
  auto read = symbol<int (*)(std::uint32_t, std::uint32_t, void*)>(module, "ExReadStateData");
  auto write = symbol<int (*)(std::uint32_t, std::uint32_t, const void*)>(module, "ExWriteStateData");
  auto alloc = symbol<void (*)(std::size_t, void**)>(module, "MyAllocMem");
  auto release = symbol<void (*)(void**)>(module, "MyFree");
  ASSERT_TRUE(start && stop && read && write && alloc && release);

  std::uint32_t value = 0x12345678;
  EXPECT_EQ(write(0x66C0, 4, &value), 0) << "writes are refused before start-up completes";
  EXPECT_EQ(read(0x66C0, 4, &value), 0);

  start();
  EXPECT_EQ(write(0x66C0, 4, &value), 1);
  std::uint32_t back = 0;
  EXPECT_EQ(read(0x66C0, 4, &back), 1);
  EXPECT_EQ(back, 0x12345678u);
  EXPECT_EQ(write(0x0008, 4, &value), 0) << "offsets below 0x10 are read-only";

  void* block = nullptr;
  alloc(32, &block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  release(&block);
  EXPECT_EQ(block, nullptr);
  alloc(SIZE_MAX, &block);
  EXPECT_EQ(block, nullptr);

  stop();
  stop();  // the version gate may stop the module before the simulator does
  ::dlclose(module);
}

// A process that loads the module, starts and stops it, unloads it and then ends with code 42:
// with ForceTerminateTime set the module ends it first, with code 0, once it is detached.
TEST(ModuleExports, ForceTerminateTimeEndsTheProcessAfterDetach) {
  namespace fs = std::filesystem;
  struct Case {
    const char* setting;
    int exitCode;
  };
  for (const Case& c : {Case{"0", 42}, Case{"1", 0}}) {
    SCOPED_TRACE(c.setting);
    const fs::path folder = fs::temp_directory_path() / ("vexlor_force_" + std::to_string(::getpid()) + "_" + c.setting);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(VEXLOR_MODULE_PATH, folder / "VEXLOR5.so");
    std::ofstream(folder / "VEXLOR5.ini") << "[General]\r\nForceTerminateTime=" << c.setting << "\r\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      void* module = ::dlopen((folder / "VEXLOR5.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) ::_exit(3);
      auto start = symbol<void (*)()>(module, "DLLStart");
      auto stop = symbol<void (*)()>(module, "DLLStop");
      if (!start || !stop) ::_exit(4);
      start();
      stop();
      ::dlclose(module);
      std::exit(42);  // runs the detach too when the library stayed loaded
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    fs::remove_all(folder);
  }
}

}  // namespace
