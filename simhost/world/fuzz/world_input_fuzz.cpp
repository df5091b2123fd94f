// libFuzzer target for what reaches the world from outside: command lines, flight files and set-data blocks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simhost/world/flight_file.h"
#include "simhost/world/world.h"
#include "simhost/world/world_link.h"
#include "tests/support/world/memory_file_system.h"

using namespace vexlor;

// The first byte selects which outside input the remaining bytes feed. The remaining bytes are
// passed on unchanged, either as text or as raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // These are static, so the file system, world, link and client handle are built once, and their
  // state carries over from one input to the next.
  static world::MemoryFileSystem fs;
  static world::World w(fs);
  static auto link = world::makeWorldLink(w);
  // Definition 1 gets one variable of each listed data type, with datum ids 0 to 3, so both tagged
  // and untagged set-data blocks have variables to write into.
  static sim::Handle h = [] {
    sim::Handle handle = link->open({"fuzz"}).handle;
    (void)link->addToDataDefinition(handle, 1, "PLANE ALTITUDE", "feet", sim::DataType::INT32, 0, 0);
    (void)link->addToDataDefinition(handle, 1, "TITLE", "", sim::DataType::STRING8, 0, 1);
    (void)link->addToDataDefinition(handle, 1, "NAV VOR LATLONALT:1", "degrees", sim::DataType::LATLONALT, 0, 2);
    (void)link->addToDataDefinition(handle, 1, "Initial Position", "degrees", sim::DataType::INITPOSITION, 0, 3);
    return handle;
  }();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto bytes = std::span<const std::byte>(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: (void)w.command(rest); break;
    case 1:
      if (auto f = world::FlightFile::parse(rest)) f->apply(w.vars());
      break;
    case 2: (void)link->setDataOnSimObject(h, 1, sim::kUserObject, sim::SetFlag::TAGGED, size % 5, 0, bytes); break;
    case 3: (void)link->setDataOnSimObject(h, 1, sim::kUserObject, 0, size % 3, 8 + 8 + 24 + 56, bytes); break;
  }
  // After each input the world steps one 0.02 s frame and the client's dispatch queue is drained,
  // so whatever the input changed runs through the world and its replies.
  w.advance(0.02);
  (void)link->callDispatch(h, [](const std::byte*, uint32_t, void*) {}, nullptr);
  return 0;
}
