// The module's C exports as the simulator calls them: DLLStart, DLLStop, MyAllocMem, MyFree, Panels.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "abi/panels_abi.h"
#include "host/lifecycle/force_terminate.h"
#include "host/lifecycle/module.h"
#include "host/lifecycle/module_input.h"
#include "platform/host_exports.h"
#include "platform/text.h"
#include "settings/general_keys.h"
#include "settings/value_syntax.h"
#include "sim/controls/exports.h"

#define VEXLOR_EXPORT extern "C" __attribute__((visibility("default")))

/// The gauge linkage table the simulator fills after loading the module.
extern "C" {
__attribute__((visibility("default"))) vexlor::abi::PanelsTable Panels;
}

namespace {

constexpr const char* kModuleFileName = "VEXLOR5.so";

std::string ownPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&Panels), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[4096];
  return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

// The load address when the module still has its own name; the log reports a renamed module.
std::optional<std::uint64_t> ownBase(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!vexlor::platform::equalsIgnoreCase(name, kModuleFileName)) return std::nullopt;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&Panels), &info) == 0) return std::nullopt;
  return reinterpret_cast<std::uint64_t>(info.dli_fbase);
}

// Lives from the first DLLStart to unload: the stop sequence may run twice (version gate,
// then the simulator), and late calls from other modules must still find the allocator.
std::unique_ptr<vexlor::host::Module>& theModule() {
  static std::unique_ptr<vexlor::host::Module> module;
  return module;
}

// [General] ForceTerminateTime in milliseconds, as last read at DLLStop. Trivially destructible:
// the detach below may run after the module's other statics are gone.
std::atomic<std::int64_t> gForceTerminateMs{0};

// Process detach: the library is unloaded, or the process is ending with it still loaded.
__attribute__((destructor)) void processDetach() {
  vexlor::host::forceTerminateAfterDetach(
      gForceTerminateMs.load(),
      [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      [](int code) { ::_exit(code); });
}

vexlor::host::ManagedMemory& memory() {
  // Allocations before DLLStart are served by an allocator of their own.
  static vexlor::host::ManagedMemory early;
  return theModule() ? theModule()->memory() : early;
}

}  // namespace

VEXLOR_EXPORT void DLLStart() {
  auto& module = theModule();
  if (module) return;
  vexlor::host::ModuleEnvironment env;
  env.modulePath = ownPath();
  env.moduleBase = ownBase(env.modulePath);
  env.panels = &Panels;
  env.ui = vexlor::platform::hostUiDispatcher();
  env.windows = vexlor::platform::hostUiWindows();
  env.executablePath = vexlor::platform::hostExecutablePath();
  env.simulatorVersion = vexlor::platform::hostVersion();
  module = std::make_unique<vexlor::host::Module>(std::move(env));
  module->start();
}

VEXLOR_EXPORT void DLLStop() {
  auto& module = theModule();
  if (!module) return;
  if (auto* settings = module->settings()) {
    const auto seconds = vexlor::settings::parseNumber(
        settings->file().readString("General", vexlor::settings::key::kForceTerminateTime).value_or("0"));
    gForceTerminateMs.store(std::clamp<std::int64_t>(seconds, 0, 86400) * 1000);
  }
  module->stop();
}

VEXLOR_EXPORT void MyAllocMem(std::size_t size, void** out) {
  if (out == nullptr) return;
  *out = memory().allocate(size);
}

VEXLOR_EXPORT void MyFree(void** block) { memory().free(block); }

// Offset access for other libraries in the simulator process; refused until start-up completes.
VEXLOR_EXPORT int ExReadStateData(std::uint32_t offset, std::uint32_t size, void* destination) {
  auto& module = theModule();
  return module ? module->offsetExports().ExReadStateData(offset, size, destination) : 0;
}

VEXLOR_EXPORT int ExGenReadStateData(std::uint32_t offset, std::uint32_t size, void* destination) {
  return ExReadStateData(offset, size, destination);
}

VEXLOR_EXPORT int ExWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source) {
  auto& module = theModule();
  return module ? module->offsetExports().ExWriteStateData(offset, size, source) : 0;
}

VEXLOR_EXPORT int ExGenWriteStateData(std::uint32_t offset, std::uint32_t size, const void* source) {
  auto& module = theModule();
  return module ? module->offsetExports().ExGenWriteStateData(offset, size, source) : 0;
}

VEXLOR_EXPORT std::uint8_t* GetAddr(std::uint32_t offset) {
  auto& module = theModule();
  return module ? module->offsetExports().GetAddr(offset) : nullptr;
}

VEXLOR_EXPORT int ExSendExtraData(std::uint32_t kind, const void* data, std::uint32_t length) {
  auto& module = theModule();
  return module ? module->sendExtraData(kind, data, length) : 0;
}

VEXLOR_EXPORT int ExGetControlsPtr(void** table) {
  auto& module = theModule();
  return module ? module->offsetExports().ExGetControlsPtr(table) : 0;
}

// Controls for other libraries in the simulator process.
VEXLOR_EXPORT int ExSendEvent(std::int64_t control, std::int64_t parameter, std::int64_t axisFlag) {
  return vexlor::controls::exSendEvent(control, parameter, axisFlag);
}

VEXLOR_EXPORT int ExGenSendEvent(std::int32_t control, std::int32_t parameter, std::int32_t axisFlag) {
  return vexlor::controls::exGenSendEvent(control, parameter, axisFlag);
}

// A menu item of another library in the simulator's add-on menu.
VEXLOR_EXPORT int ExGenAddMenu(vexlor::window::MenuFunction function, const char* text, std::uint32_t value) {
  auto& module = theModule();
  if (!module || module->windowHost() == nullptr) return 0;
  return module->windowHost()->menus().add(function, text, value);
}

// A toe-brake level from another module: side bit 0 (0 left, 1 right), level capped at 200.
VEXLOR_EXPORT void ExSetToeBrake(std::int32_t side, std::int32_t level) {
  auto& module = theModule();
  if (module && module->calibration() != nullptr) module->calibration()->ExSetToeBrake(side, level);
}

// Button words of the local joysticks for another module: words[16], flags[16] (non-zero reads).
VEXLOR_EXPORT int ExButtonCheck(std::uint32_t* words, std::uint8_t* flags) {
  auto& module = theModule();
  if (!module || module->input() == nullptr || module->input()->buttons() == nullptr) return 0;
  return module->input()->buttons()->ExButtonCheck(words, flags);
}
