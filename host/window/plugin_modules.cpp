// The hardware driver libraries and plug-in modules loaded from the module's folder at start everything.
#include "host/window/plugin_modules.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/window/elf_exports.h"
#include "platform/text.h"

namespace vexlor::window {
namespace {

// This note is logged when a driver library exists but fails to open. It gives the path, the error
// number and the platform's message, or kNoErrorText when that message is empty.
constexpr const char* kLoadNoteFormat = "Note: \"%s\", Error %d (%s)";
constexpr const char* kNoErrorText = "? Please check error list";
constexpr const char* kLoadedFormat = "Loaded %s okay!";
constexpr const char* kFailedFormat = "%s failed to link correctly!";
constexpr const char* kStarter = "MyStarter";
constexpr const char* kEnder = "MyEnder";
constexpr const char* kChainer = "MyChainer";
constexpr std::string_view kPluginSuffix = ".dll";

// Casts an exported symbol to the function type F. Callers compare the result with null before
// calling it.
template <class F>
F entry(const platform::LoadedLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.symbol(name));
}

}  // namespace

PluginModules::PluginModules(Deps deps) : deps_(std::move(deps)) {}

PluginModules::~PluginModules() { unload(); }

// When deps_.sleepMs is set, it replaces the real pause used after stopping each driver.
void PluginModules::sleep(std::uint64_t ms) const {
  if (deps_.sleepMs) deps_.sleepMs(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<platform::LoadedLibrary> PluginModules::openDriver(const char* file) {
  const std::string path = deps_.folder + "/" + file;
  auto opened = platform::LoadedLibrary::open(path);
  if (opened) return opened.take();
  // A library that is not there is the normal case: nothing to say.
  if (opened.error() != ENOENT) {
    deps_.log->line(platform::formatText(kLoadNoteFormat, path.c_str(), opened.error(),
                                   opened.message().empty() ? kNoErrorText : opened.message().c_str()));
  }
  return nullptr;
}

void PluginModules::load(const LinkageTable& linkage, std::uint64_t mainWindow) {
  char line[600];
  // Each driver is loaded at most once; a second load() keeps a driver that is already present.
  if (!hwLink_) {
    if (auto library = openDriver(kHwLinkFile)) {
      auto start = entry<DriverStart>(*library, "PFCstart");
      auto stop = entry<DriverStop>(*library, "PFCstop");
      auto dispatch = library->symbol("PFCdispatchProc");
      // PFCdispatchProc must exist for the library to count as linked, but it is not kept. The two
      // chain entries are optional and stay null when absent.
      if (start != nullptr && stop != nullptr && dispatch != nullptr) {
        hwLink_ = std::make_unique<Driver>();
        hwLink_->stop = stop;
        hwLink_->chainFF = entry<DriverChain>(*library, "PFCchainFF");
        hwLink_->chainYY = entry<DriverChain>(*library, "PFCchainYY");
        // The Driver owns the library before start runs, so unload() can stop and release it
        // later.
        hwLink_->library = std::move(library);
        std::snprintf(line, sizeof line, kLoadedFormat, kHwLinkFile);
        deps_.log->line(line);
        // start receives the address of the nine linkage pointers, which is why the table must
        // outlive the drivers.
        start(linkage.data());
      } else {
        std::snprintf(line, sizeof line, kFailedFormat, kHwLinkFile);
        deps_.log->line(line);
      }
    }
  }
  if (!hwAux_) {
    if (auto library = openDriver(kHwAuxFile)) {
      auto start = entry<DriverStart>(*library, "HwAuxStart");
      auto stop = entry<DriverStop>(*library, "HwAuxStop");
      if (start != nullptr && stop != nullptr) {
        hwAux_ = std::make_unique<Driver>();
        hwAux_->stop = stop;
        hwAux_->chainFF = entry<DriverChain>(*library, "HwAuxChainFF");
        hwAux_->chainYY = entry<DriverChain>(*library, "HwAuxChainYY");
        hwAux_->library = std::move(library);
        std::snprintf(line, sizeof line, kLoadedFormat, kHwAuxFile);
        deps_.log->line(line);
        start(linkage.data());
        // Axis assignments are reloaded only after HwAux64.DLL has started, not when it fails to
        // link.
        if (deps_.reloadAxisAssignments) deps_.reloadAxisAssignments();
      } else {
        std::snprintf(line, sizeof line, kFailedFormat, kHwAuxFile);
        deps_.log->line(line);
      }
    }
  }
  loadPlugins(mainWindow);
}

void PluginModules::loadPlugins(std::uint64_t mainWindow) {
  // When the folder cannot be listed, no plug-ins are loaded.
  auto names = platform::listFiles(deps_.folder);
  if (!names) return;
  char line[600];
  for (const auto& name : *names) {
    // The suffix test ignores case, so "X.DLL" also qualifies.
    if (!platform::endsWithIgnoreCase(name, kPluginSuffix)) continue;
    const std::string path = deps_.folder + "/" + name;
    auto image = deps_.files->readFile(path);
    if (!image.status.ok()) continue;
    // Only a file that offers all three entry points is loaded; loading runs its code.
    if (!exportsAll(elfDynamicExports(image.data), {kStarter, kEnder, kChainer})) continue;
    auto opened = platform::LoadedLibrary::open(path);
    if (!opened) continue;
    auto library = opened.take();
    auto starter = entry<PluginStarter>(*library, kStarter);
    auto ender = entry<PluginEnder>(*library, kEnder);
    auto chainer = entry<PluginChainer>(*library, kChainer);
    // The symbols are looked up again after opening. If any is missing, the name is logged and the
    // library handle is dropped at the end of this iteration.
    if (starter == nullptr || ender == nullptr || chainer == nullptr) {
      std::snprintf(line, sizeof line, kFailedFormat, name.c_str());
      deps_.log->line(line);
      continue;
    }
    // Plug-ins are appended in load order. pluginChainers and unload walk the list backwards.
    plugins_.push_back({std::move(library), ender, chainer});
    std::snprintf(line, sizeof line, kLoadedFormat, name.c_str());
    deps_.log->line(line);
    starter(mainWindow);
  }
}

void PluginModules::driverChains() {
  if (hwLink_ && hwLink_->chainYY != nullptr) hwLink_->chainYY();
  if (hwAux_ && hwAux_->chainYY != nullptr) hwAux_->chainYY();
}

void PluginModules::driverInputChains() {
  if (hwLink_ && hwLink_->chainFF != nullptr) hwLink_->chainFF();
  if (hwAux_ && hwAux_->chainFF != nullptr) hwAux_->chainFF();
}

void PluginModules::pluginChainers(int pass) {
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) it->chainer(pass);
}

void PluginModules::unload() {
  // Enders run newest first. Clearing the list then releases the plug-in libraries before any
  // driver is stopped.
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) it->ender();
  plugins_.clear();
  if (hwLink_) {
    // stop runs while the library is still held, and reset then releases it. The 500 ms pause
    // follows each driver that was loaded.
    hwLink_->stop();
    hwLink_.reset();
    sleep(kAfterDriverStopMs);
  }
  if (hwAux_) {
    hwAux_->stop();
    hwAux_.reset();
    sleep(kAfterDriverStopMs);
  }
}

}  // namespace vexlor::window
