// Opening the log and reading the settings in the start-up order, and closing them at stop.
#include "host/lifecycle/startup.h"

#include <cinttypes>

#include "host/lifecycle/log_settings.h"
#include "log/log_names.h"

namespace vexlor::host {

namespace key = settings::key;
using settings::kGeneralSection;
using settings::parseNumber;
using settings::parseYesNo;
using settings::yesNoText;
namespace {

// The format strings take their arguments from the calls below, so a change to the %s or %08X
// fields must match the arguments passed there.
constexpr const char* kReadingOptionsFormat = "Reading options from \"%s\"";
constexpr const char* kNoWeatherNote = "NOTE: configuring for no weather reads or writes!";
constexpr const char* kNoPanelsNote = "NOTE: configuring for no access to L:Vars!";
constexpr const char* kLogOptionsFormat = "LogOptions=%08X %08X";
constexpr const char* kUsingDialogMode = "Using DialogMode";
constexpr const char* kNotUsingDialogMode = "Not using DialogMode";
// These are previous `UpdatedByVersion` stamps whose JoystickTimeout is migrated. For example, a
// stamp of 3960 with JoystickTimeout=15 gets 20, while a stamp of 5000 keeps 15.
constexpr std::uint64_t kMigratedVersions[] = {4570, 3960};
constexpr std::int64_t kOldJoystickTimeout = 15;
constexpr std::int64_t kNewJoystickTimeout = 20;

// Lines into the log once it is open, before that into its banner.
class LogOrBanner final : public platform::LogSink {
 public:
  explicit LogOrBanner(log::Log& log) : log_(log) {}
  // When the log is open, the text goes through "%.*s", so a percent sign in a report is printed
  // and not read as a format directive. Before that, each line is kept with its own "\r\n" for the
  // banner.
  void line(std::string_view text) override {
    if (log_.isOpen()) {
      log_.line("%.*s", static_cast<int>(text.size()), text.data());
    } else {
      log_.collectEarly(std::string(text).append("\r\n"));
    }
  }
  // The options pass straight through to the log, so code that checks them through this sink sees
  // the log's current LogOptions.
  std::uint64_t options() const override { return log_.options(); }
  void setOptions(std::uint64_t options) override { log_.setOptions(options); }

 private:
  log::Log& log_;
};

}  // namespace

// Members are built in their declared order: env_ first, so files_ can use env_.modulePath after
// the move. file_ dereferences env_.fileSystem, which must not be null.
ModuleSettings::ModuleSettings(StartupEnvironment environment)
    : env_(std::move(environment)),
      files_(moduleFilesFor(env_.modulePath)),
      file_(*env_.fileSystem, files_.settingsFile),
      log_(std::make_unique<log::Log>()) {
  // Problems met before the log opens (reading LogPath and Console) go into its banner.
  reports_ = std::make_unique<LogOrBanner>(*log_);
  // The reporter must be set before openLog reads LogPath and Console, or problems with those
  // reads would have nowhere to go.
  file_.setReporter(*reports_);
}

bool ModuleSettings::openLog() {
  // A missing LogPath reads as empty, which leaves logPathName unset and only defaultName filled.
  std::string logPath = file_.readString(kGeneralSection, key::kLogPath).value_or("");
  // A relative folder belongs to the installation, not to wherever the simulator was started.
  if (!logPath.empty() && logPath.front() != '/') logPath.insert(0, files_.moduleFolder);
  const bool console = parseYesNo(file_.readString(kGeneralSection, key::kConsole).value_or(""), false);
  log::LogSetup setup;
  setup.defaultName = files_.logFile;
  if (!logPath.empty()) setup.logPathName = log::logPathName(logPath, env_.computerName);
  setup.console = console;
  setup.windowsSuffix = env_.windowsSuffix;
  setup.moduleBase = env_.moduleBase;
  log::LogDeps deps;
  deps.fileSystem = env_.fileSystem;
  deps.clock = env_.clock;
  deps.startTickMs = env_.startTickMs;
  deps.console = env_.console;
  deps.sleepMs = env_.sleepMs;
  deps.localTime = env_.localTime;
  log_->configure(std::move(setup), std::move(deps));
  // The boolean from start is what the caller sees as "a log is open".
  return log_->start(log::StartMode::Startup);
}

EarlySettings ModuleSettings::repairAndReadEarly() {
  log_->line(kReadingOptionsFormat, files_.settingsFile.c_str());
  EarlySettings early;
  // The stamp is read from the repaired text: a byte-order mark or stray bytes before the first
  // section would otherwise hide [General] and skip the migration.
  (void)file_.repair();  // a failure is reported by the file itself
  // The old stamp must be read before the write below replaces it. Otherwise it would always read
  // back 5157, and no migration would run.
  early.previousVersion = static_cast<std::uint64_t>(
      parseNumber(file_.readString(kGeneralSection, key::kUpdatedByVersion).value_or("")));
  (void)file_.writeString(kGeneralSection, key::kUpdatedByVersion, std::to_string(kSettingsVersion));
  // Only one entry can match a given previous version. Each entry gets the same test.
  for (const std::uint64_t version : kMigratedVersions) {
    if (early.previousVersion != version) continue;
    const auto timeout = file_.readString(kGeneralSection, key::kJoystickTimeout);
    // Only a value of exactly 15 is raised. A missing key stays missing and is not created.
    if (timeout && parseNumber(*timeout) == kOldJoystickTimeout) {
      (void)file_.writeString(kGeneralSection, key::kJoystickTimeout, std::to_string(kNewJoystickTimeout));
    }
  }
  // A missing key reads as an empty string, so each early value falls back to whatever parseNumber
  // or parseYesNo gives for empty text.
  const auto read = [this](std::string_view key) { return file_.readString(kGeneralSection, key).value_or(""); };
  early.threadAffinityMask = static_cast<std::uint64_t>(parseNumber(read(key::kThreadAffinityMask)));
  early.luaAffinityMask = static_cast<std::uint64_t>(parseNumber(read(key::kLuaAffinityMask)));
  // Only a key that is present changes useSimConnection. When it is absent, the field keeps its
  // default of -1.
  if (const auto value = file_.readString(kGeneralSection, key::kUseSimConnection)) {
    early.useSimConnection = parseNumber(*value);
  }
  early.debug = read(key::kDebug);
  early.testOptions = parseNumber(read(key::kTestOptions));
  early.noWeatherAtAll = parseYesNo(read(key::kNoWeatherAtAll), false);
  early.noPanelsAccess = parseYesNo(read(key::kNoPanelsAccess), false);
  if (early.noWeatherAtAll) log_->line("%s", kNoWeatherNote);
  if (early.noPanelsAccess) log_->line("%s", kNoPanelsNote);
  return early;
}

platform::FileStatus ModuleSettings::readGeneral() {
  general_.read(file_);
  // With no open log, the options are forced to 0 whatever [General] says.
  const std::uint64_t options = log_->isOpen() ? logOptionsFrom(general_) : 0;
  log_->setOptions(options);
  log_->setOptionProtect(general_.flag(key::kLogOptionProtect));
  // The 64-bit options print as two 32-bit halves, high half first. For example,
  // 0x0000000100000020 logs "LogOptions=00000001 00000020".
  log_->line(kLogOptionsFormat, static_cast<unsigned>(options >> 32), static_cast<unsigned>(options & 0xFFFFFFFF));
  log_->line("%s", general_.flag(key::kUseDialogMode) ? kUsingDialogMode : kNotUsingDialogMode);
  // [General] is written back right after reading, and the caller gets the write status.
  return general_.writeBack(file_);
}

platform::FileStatus ModuleSettings::writeBackGeneral() {
  // The log's current options are stored, not the ones read at start, so changes made while
  // running reach the file.
  storeLogOptions(general_, log_->options());
  general_.setFlag(key::kConsole, log_->consoleOn());
  return general_.writeBack(file_);
}

void ModuleSettings::close(const log::CloseSummary& summary) {
  (void)file_.writeString(kGeneralSection, key::kConsole, yesNoText(log_->consoleOn()));
  log_->close(summary);
}

}  // namespace vexlor::host
