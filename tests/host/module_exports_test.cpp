// The built module's C exports: the start-up gate, the allocator, and a DLLStop that may come twice.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
