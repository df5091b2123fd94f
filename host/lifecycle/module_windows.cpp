// The module's windows, tick, timer threads and [Programs]: the window library wired to the module.
#include <algorithm>
#include <cctype>
#include <functional>

#include "host/lifecycle/combined_window_services.h"
#include "host/lifecycle/module.h"
#include "host/lifecycle/module_input.h"
#include "lua/event_hub.h"
#include "lua/plugin_host.h"
#include "settings/value_syntax.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kProgramsSection = "Programs";
constexpr std::string_view kProgramsDelayKey = "Delay";
constexpr std::string_view kSavePreviousFlightKey = "SavePreviousFlight";
// The kind bit of the display text file's records for `event.textmenu`.
constexpr std::uint32_t kTextFileKind = 16;

// The tick steps the module itself serves until their subsystems arrive.
class ModuleTickSteps final : public window::TickSteps {
 public:
  ModuleTickSteps(ipc::OffsetArea& area, std::function<void(std::uint64_t)> devices)
      : area_(area), devices_(std::move(devices)) {}
  // The millisecond time is truncated to 32 bits for the area.
  void pendingStamps(std::uint64_t nowMs) override { area_.serviceStampD008(static_cast<std::uint32_t>(nowMs)); }
  void autoSaveAndGps(std::uint64_t nowMs) override { devices_(nowMs); }
  void restoreMessageWindows(std::uint64_t) override {
    // displayTick is assigned after construction; until then this step does nothing.
    if (displayTick) displayTick();
  }
  std::function<void()> displayTick;

 private:
  ipc::OffsetArea& area_;
  std::function<void(std::uint64_t)> devices_;
};

// "Key=value" lines of a section as pairs; comments and blank lines are not entries.
std::vector<std::pair<std::string, std::string>> entriesOf(const settings::SectionLines& lines) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& line : lines) {
    const auto equals = line.find('=');
    // Lines without '=' or starting with ';' are skipped. "Run1 =  prog -a" gives ("Run1", "prog
    // -a"): trailing key spaces and leading value spaces or tabs are removed, while the key's
    // leading and the value's trailing whitespace are kept.
    if (equals == std::string::npos || line.empty() || line[0] == ';') continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    std::string value = line.substr(equals + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    entries.emplace_back(std::move(key), std::move(value));
  }
  return entries;
}

// The display text file's record as the plug-ins' text-and-menu functions take it: its lines,
// split at carriage returns and line feeds, control characters left out, each with its zero.
lua::TextRecord textFileRecord(const window::DisplayRecord& record) {
  lua::TextRecord out;
  out.kindBit = kTextFileKind;
  // The flag is bit 8 of the type: type 0x0100 gives true.
  out.flag = ((record.type >> 8) & 1) != 0;
  // The length counts a terminating zero, so a length of 6 reads up to 5 characters; it is clamped
  // to 0..kTextCapacity-1, so a length of 0 or less reads nothing.
  const auto length = static_cast<std::size_t>(std::clamp<std::int32_t>(record.length - 1, 0, window::DisplayRecord::kTextCapacity - 1));
  std::string line;
  auto finish = [&] {
    // Empty lines are not entries, so "AB\r\nC" gives "AB\0" and "C\0" with nothing between them.
    if (line.empty()) return;
    line.push_back('\0');
    out.strings.push_back(std::move(line));
    line.clear();
  };
  // Reading also stops at the first zero byte within the length.
  for (std::size_t i = 0; i < length && record.text[i] != 0; ++i) {
    const char c = record.text[i];
    // Other bytes below 0x20, tab included, are dropped; bytes from 0x80 up pass, because of the
    // unsigned comparison.
    if (c == '\r' || c == '\n') finish();
    else if (static_cast<unsigned char>(c) >= 0x20) line.push_back(c);
  }
  finish();
  return out;
}

}  // namespace

void Module::startWindows() {
  // Both are needed; without them windowHost_ stays null and startEverything runs none of its
  // steps.
  if (env_.windows == nullptr || env_.ui == nullptr) {
    log("### No user-interface windows: the module's windows and timers are off");
    return;
  }
  auto steps = std::make_unique<ModuleTickSteps>(*area_, [this](std::uint64_t nowMs) {
    // devices_ is checked on every tick, so the tick does nothing until devices exist.
    if (devices_) devices_->tick(nowMs);
  });
  steps->displayTick = [this] { displayTick(); };
  tickSteps_ = std::move(steps);
  launcher_ = std::make_unique<platform::ProcessLauncher>(*env_.ui);

  window::WindowHostDeps deps;
  // input_ is made before CombinedWindowServices below takes its pointer.
  input_ = std::make_unique<ModuleInput>(*this);
  deps.windows = env_.windows;
  deps.clock = env_.clock;
  deps.area = area_.get();
  deps.launcher = launcher_.get();
  deps.otherTickSteps = tickSteps_.get();
  auto services = std::make_unique<CombinedWindowServices>(input_.get(), displayWindowServices());
  services->flights.savePreviousFlightOn = [this] {
    // With no settings the previous flight is saved; otherwise SavePreviousFlight is parsed with
    // yes as its default.
    return !settings_ || settings::parseYesNo(settings_->general().text(kSavePreviousFlightKey), true);
  };
  // The flight keeps the title's name in the flights folder, as the simulator's own save does.
  services->flights.save = [this](std::string_view title, std::string_view description) {
    // No save without a link, a session, or a main handle.
    if (link_ == nullptr || !session_ || session_->mainHandle() == sim::kNoHandle) return;
    (void)link_->flightSave(session_->mainHandle(), title, title, description, sim::kFlightSaveFlagNone);
  };
  windowServices_ = std::move(services);
  deps.services = windowServices_.get();
  deps.notices = env_.notices;
  deps.files = env_.fileSystem;
  deps.log = &lines_;
  deps.threads = [this](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return threads_.start(name, std::move(body));
  };
  // IPC handling and the request-message test are given only when ipcServer_ exists, and message 0
  // is never a request.
  if (ipcServer_) {
    deps.ipc = [this](std::uint32_t message, std::uint64_t wParam, std::int64_t lParam, std::uint32_t tag) {
      return ipcServer_->handleMessage(message, wParam, lParam, tag);
    };
    deps.isRequestMessage = [this](std::uint32_t message) {
      return message != 0 && (message == ipcServer_->primaryMessage() || message == ipcServer_->secondaryMessage());
    };
  }
  if (settings_) {
    auto& file = settings_->file();
    // [Programs] is read once here, while the delay is read and written later through lambdas that
    // hold a reference to the settings file.
    if (auto lines = file.readSection(kProgramsSection)) deps.programsSection = entriesOf(*lines);
    deps.readProgramsDelay = [&file] { return file.readString(kProgramsSection, kProgramsDelayKey); };
    deps.writeProgramsDelay = [&file](std::string_view value) {
      (void)file.writeString(kProgramsSection, kProgramsDelayKey, value);
    };
    auto& general = settings_->general();
    deps.textFile.path = general.text("TextFileForDisplay");
    // A negative TextFileMaxRead becomes 0.
    deps.textFile.maxRead = static_cast<std::uint32_t>(std::max<std::int64_t>(0, settings::parseNumber(general.text("TextFileMaxRead"))));
    deps.textFile.numbers = settings::parseYesNo(general.text("TextFileNumbers"), false);
    deps.textFile.phonetics = settings::parseYesNo(general.text("TextFilePhonetics"), false);
    // From the "TextFileDisplayTimer" thread to the plug-ins that asked for the file's text.
    deps.deliverTextRecord = [this](const window::DisplayRecord& record) {
      // Records are dropped when there is no plug-in host.
      if (auto* plugins = pluginHost()) plugins->events().onTextRecord(textFileRecord(record));
    };
  }
  const auto slash = env_.modulePath.find_last_of('/');
  // This folder has no trailing slash, as in the network server.
  deps.moduleFolder = slash == std::string::npos ? std::string(".") : env_.modulePath.substr(0, slash);
  deps.linkage[0] = area_->GetAddr(0);
  deps.linkage[4] = const_cast<abi::PanelsTable*>(env_.panels);
  deps.menuHooks.memoryOk = [this] { return memory_.memoryOk(); };
  // Connected means a session exists that holds a main handle.
  deps.menuHooks.connected = [this] { return session_ && session_->mainHandle() != sim::kNoHandle; };

  windowHost_ = std::make_unique<window::WindowHost>(std::move(deps));
  // Attached before start, so the stop steps the window host gives join the module's stop
  // sequence.
  windowHost_->attachStopSteps([this](StopStep step, std::function<void()> action) {
    stopSequence_.add(step, std::move(action));
  });
  windowHost_->start();
}

}  // namespace vexlor::host
