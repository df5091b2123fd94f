// One installation run, step by step, with its log and its message boxes.
#include "installer/install_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "installer/launch_file.h"
#include "installer/module_version.h"
#include "platform/confined_folder.h"
#include "platform/simulator_version.h"
#include "platform/text.h"

namespace vexlor::installer {

// The exit codes listed here are the codes that run passes to box.
const std::string_view kUsage =
    "usage: install-vexlor5 [--root DIR] [/S] [/D] [/P FOLDER]\n"
    "  --root DIR  the simulator installation (default: the one the registry stand-in names)\n"
    "  /S          no information boxes; the exit code still tells the outcome\n"
    "  /D          refusals in more detail\n"
    "  /P FOLDER   install the module into FOLDER/Modules instead of the installation's own\n"
    "Exit codes: 0 installed, 1 simulator too old, 3 installation not found, 5 a later module is\n"
    "installed (kept), 6 the module could not be written, 7 DLL.XML could not be edited.\n";

namespace {

constexpr const char* kSimName = "Prepar3D v4";
constexpr const char* kSimKeyPath = "SOFTWARE\\Lockheed Martin\\Prepar3D v4";
constexpr const char* kModuleFile = "VEXLOR5.so";
constexpr const char* kModulesName = "Modules";
constexpr const char* kDocumentsName = "VEXLOR Documents";
constexpr const char* kDllXml = "DLL.XML";
constexpr const char* kSimConnectXml = "SimConnect.XML";
constexpr const char* kLogName = "VEXLOR5 Install.log";
constexpr const char* kOldOffsetsDocument = "VEXLOR4 Offsets Status.pdf";
// Upper limits on the bytes read for an XML file and for an installed module.
constexpr std::size_t kMaxXml = 4 << 20;
constexpr std::size_t kMaxModule = 256 << 20;
constexpr std::time_t kFileTime = 1593148275;  // 26 June 2020 05:11:15 UTC
constexpr const char* kRule = "===========================================================\r\n";

// NotLocated ends the run with exit code 3, and Unsuitable with 1.
enum class Outcome { Found, Unsuitable, NotLocated };
// Corrupt leaves DLL.XML unwritten; NothingWritten covers both read failures and write failures.
enum class DllResult { Written, NothingWritten, Corrupt };

// Holds one run's state: the log text, the box outcomes that decide the exit code, and the folders
// found along the way.
class Run {
 public:
  Run(const InstallOptions& options, const InstallEnvironment& env) : options_(options), env_(env) {}
  int run();

 private:
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void box(int code, const std::string& text);
  std::string format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::optional<std::string> findSimulator();
  Outcome checkVersion();
  bool writeModule(platform::ConfinedFolder& installFolder);
  DllResult editDllXml();
  void editSimConnectXml();
  void writeDocuments(platform::ConfinedFolder& modules);
  void saveLog(platform::ConfinedFolder* modules);

  const InstallOptions& options_;
  const InstallEnvironment& env_;
  // The whole log, which saveLog writes to files at the end.
  std::string log_;
  // Set by box: the last code, the first positive code, and whether any box was raised. finish
  // turns these into the exit code.
  int lastCode_ = 0;
  int firstError_ = 0;
  bool anyBox_ = false;
  std::string simFolder_;
  std::unique_ptr<platform::ConfinedFolder> root_;
  std::string installPath_;
  std::string modulesPath_;
};

// Text past 4095 characters is cut off. Each piece goes into log_ and also to the reporter as it
// is written.
void Run::log(const char* fmt, ...) {
  char text[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  log_ += text;
  if (env_.reporter.logText) env_.reporter.logText(text);
}

std::string Run::format(const char* fmt, ...) {
  char text[4096];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// Positive codes are errors, and the first one is kept. Silent mode hides only codes of zero or
// less, which are the completion box and the kept-later-version box; error boxes still reach the
// reporter.
void Run::box(int code, const std::string& text) {
  lastCode_ = code;
  if (code > 0 && firstError_ == 0) firstError_ = code;
  anyBox_ = true;
  if (options_.silent && code <= 0) return;
  if (env_.reporter.box) env_.reporter.box(code, text);
}

// An explicit root wins. Otherwise the per-user AppPath value is tried, then the machine-wide
// SetupPath value, and an empty value counts as absent.
std::optional<std::string> Run::findSimulator() {
  if (options_.root) {
    log("\r\nInstallation folder given: %s\r\n", options_.root->c_str());
    return *options_.root;
  }
  RegistryFile registry(env_.folders.registryFile);
  log("\r\nLooking in registry for %s install path:\r\n     HKEY_CURRENT_USER\\%s\r\n     Parameter\"%s\"\r\n", kSimName,
      kSimKeyPath, "AppPath");
  const char* name = "AppPath";
  auto path = registry.read(kSimulatorKeyUser, name);
  if (!path || path->empty()) {
    log("Not there, so looking in:\r\n     HKEY_LOCAL_MACHINE\\%s\r\n     Parameter\"SetupPath\"\r\n", kSimKeyPath);
    name = "SetupPath";
    path = registry.read(kSimulatorKeyMachine, name);
  }
  if (!path || path->empty()) {
    log("... NOT found! ...\r\n");
    return std::nullopt;
  }
  log("... >>>  OK! FOUND %s!  <<< ...\r\n", kSimName);
  log("     %s=%s\r\n", name, path->c_str());
  return *path;
}

Outcome Run::checkVersion() {
  log("Checking version of the %s EXE:\r\n", kSimName);
  const auto version = platform::readSimulatorVersion(simFolder_);
  if (!version) {
    log("This version was not found in this path!\r\n");
    return Outcome::NotLocated;
  }
  log("... Version %d.%d.%d.%d  (Need at least %d.%d.%d.%d)\r\n", version->major, version->minor, version->build,
      version->revision, 4, 1, 0, 0);
  if (version->major > 4 || (version->major == 4 && version->minor >= 1)) return Outcome::Found;
  log("!! ERROR !! This version of P3D is not supported by this version of VEXLOR5.\r\n");
  return Outcome::Unsuitable;
}

bool Run::writeModule(platform::ConfinedFolder& installFolder) {
  bool created = false;
  int error = 0;
  // Creates Modules when it is missing; created reports which case happened.
  auto modules = installFolder.sub(kModulesName, true, &created, &error);
  if (!modules) {
    log("Error %d reported creating Modules folder: \"%s\"\r\n", error, std::strerror(error));
  } else if (created) {
    if (options_.separateFolder) log("%s%s folder created okay!\r\n", modulesPath_.c_str(), "");
    else log("%s%s folder created okay!\r\n", kSimName, " Modules");
  } else {
    log("%s folder already exists.\r\n", modulesPath_.c_str());
  }
  const std::string modulePath = modulesPath_ + "/" + kModuleFile;
  // Starts from the sub error, so that a missing Modules folder reports that error below.
  platform::ConfinedStatus status{error};
  // Replaces the module with mode 0755 and the fixed file time.
  if (modules) status = modules->replace(kModuleFile, env_.payload.module, 0755, std::timespec{kFileTime, 0});
  if (status.ok()) {
    log("Okay -- installed VEXLOR5 into \"%s\"\r\n", modulePath.c_str());
    return true;
  }
  log("Failed to place VEXLOR5.DLL into folder as \"%s\"\r\n   Error %d reported (\"%s\")\r\n", modulesPath_.c_str(),
      status.error, std::strerror(status.error));
  if (options_.separateFolder) {
    box(6, format("Problem! Cannot place VEXLOR5.DLL into\rthe %s%s folder! The error reported by windows is:\r\r%s",
                  modulesPath_.c_str(), "", std::strerror(status.error)));
  } else {
    box(6, format("Problem! Cannot place VEXLOR5.DLL into\rthe %s%s folder! The error reported by windows is:\r\r%s",
                  kSimName, "\\modules", std::strerror(status.error)));
  }
  return false;
}

// A missing or empty DLL.XML gets a new file. Any other read failure returns NothingWritten before
// SimConnect.XML is looked at, and a corrupt file returns before anything is written. Otherwise
// SimConnect.XML is edited after the write, whether or not the write succeeded.
DllResult Run::editDllXml() {
  log("Looking in \"%s\"\r\n", simFolder_.c_str());
  log("Now checking DLL.XML ...\r\n");
  int error = 0;
  auto old = root_->read(kDllXml, kMaxXml, &error);
  if (!old && error != ENOENT) {
    log("... Couldn't open or create the DLL.XML file!\r\n");
    return DllResult::NothingWritten;
  }
  std::string text;
  if (!old || old->empty()) {
    log("... No previous DLL.XML found, creating new one.\r\n");
    text = newDllXml(installPath_);
  } else {
    log("... There is a previous DLL.XML, checking for VEXLOR5 section.\r\n");
    DllXmlRewrite rewrite = rewriteDllXml(*old, installPath_);
    log(rewrite.hadEntry ? "... VEXLOR5 section already exists but will be replaced.\r\n"
                         : "No previous VEXLOR5 entry found, so adding it now ...\r\n");
    if (rewrite.corrupt) return DllResult::Corrupt;
    text = std::move(rewrite.text);
  }
  const bool written = root_->replace(kDllXml, text, 0644).ok();
  log("... VEXLOR5 section of DLL.XML %s\r\n", written ? "written okay" : "failed to write!");
  editSimConnectXml();
  return written ? DllResult::Written : DllResult::NothingWritten;
}

void Run::editSimConnectXml() {
  log("Now checking for a SimConnect.XML file ...\r\n");
  int error = 0;
  auto old = root_->read(kSimConnectXml, kMaxXml, &error);
  if (!old) {
    if (error == ENOENT) log("... No SimConnect.XML file found. This is okay.\r\n");
    else log("... Failed to read SimConnect.XML correctly!\r\n");
    return;
  }
  // An empty SimConnect.XML is left as it is, with no log line.
  if (old->empty()) return;
  log("... There is a SimConnect.XML, checking for \"local\" section.\r\n");
  SimConnectRewrite rewrite = addLocalScope(*old);
  if (rewrite.alreadyLocal) {
    log("... \"local\" section already exists, file not modified.\r\n");
    return;
  }
  log("No previous \"local\" entry found, so adding it now ...\r\n");
  const bool written = root_->replace(kSimConnectXml, rewrite.text, 0644).ok();
  log("... \"local\" section of SimConnect.XML %s\r\n", written ? "written okay" : "failed to write!");
}

// Creates "VEXLOR Documents" under Modules and removes the old offsets document, then replaces
// each carried document. A document that fails is logged and the rest go on.
void Run::writeDocuments(platform::ConfinedFolder& modules) {
  bool created = false;
  int error = 0;
  auto documents = modules.sub(kDocumentsName, true, &created, &error);
  if (!documents) {
    log("Error %d reported creating \"Modules\\VEXLOR Documents\" folder: \"%s\"\r\n", error, std::strerror(error));
    return;
  }
  log(created ? "\"Modules\\VEXLOR Documents\" folder created okay!\r\n"
              : "\"Modules\\VEXLOR Documents\" folder already exists.\r\n");
  if (documents->exists(kOldOffsetsDocument) && documents->remove(kOldOffsetsDocument).ok())
    log("   Removed \"%s\" okay\r\n", kOldOffsetsDocument);
  log("Now installing additional files into the \"Modules\\VEXLOR Documents\" folder:\r\n");
  for (const CarriedFile& document : env_.payload.documents) {
    const platform::ConfinedStatus status =
        documents->replace(document.name, document.bytes, 0644, std::timespec{kFileTime, 0});
    if (!status.ok()) {
      log("Failed to install \"%s\"\r\n   Error %d reported (\"%s\")\r\n", document.name.c_str(), status.error,
          std::strerror(status.error));
      continue;
    }
    // After a document is installed, an older file with the same stem and ".doc" is removed:
    // "Guide.pdf" removes "Guide.doc", and a name without a dot such as "Readme" removes
    // "Readme.doc".
    const auto dot = document.name.find_last_of('.');
    const std::string older = document.name.substr(0, dot) + ".doc";
    if (older != document.name && documents->exists(older)) (void)documents->remove(older);
    log("   Installed \"%s\" okay\r\n", document.name.c_str());
  }
}

// The copy in Modules exists only when the run got that far. The state-folder copy is written,
// with mode 0600, whenever that folder is set and opens.
void Run::saveLog(platform::ConfinedFolder* modules) {
  if (modules) (void)modules->replace(kLogName, log_, 0644);
  const std::string& state = env_.folders.stateFolder;
  if (state.empty()) return;
  // Our own state folder: the log is replaced there, never written through a link.
  if (auto folder = openOwnFolder(state)) (void)folder->replace(kLogName, log_, 0600);
}

int Run::run() {
  log("Installer for VEXLOR5.DLL version %s\r\n\r\n", std::string(kCarriedVersion).c_str());
  if (options_.separateFolder) {
    log("It will be installed in a Modules subfolder in separate top-level folder: %s\r\n\r\n",
        options_.separateFolder->c_str());
  }
  // The first error box wins. Otherwise the result is the absolute value of the last box code, so
  // a kept later version (-5) gives 5 and the completion box gives 0; no box at all gives 0. Box 7
  // followed by the completion box gives 7.
  auto finish = [&](platform::ConfinedFolder* modules) {
    saveLog(modules);
    // A failure stays the outcome even when the completion box follows it.
    if (firstError_ != 0) return firstError_;
    return anyBox_ ? std::abs(lastCode_) : 0;
  };

  auto found = findSimulator();
  Outcome outcome = Outcome::NotLocated;
  if (found) {
    // Trailing slashes are removed, but a lone "/" stays.
    simFolder_ = *found;
    while (simFolder_.size() > 1 && simFolder_.back() == '/') simFolder_.pop_back();
    log("%s", kRule);
    log("\r\nINSTALLATION FOR %s:\r\n", kSimName);
    log("%s=\"%s\"\r\n", options_.root ? "Root" : "AppPath", simFolder_.c_str());
    int error = 0;
    root_ = platform::ConfinedFolder::open(simFolder_, &error);
    // A folder that cannot be opened counts as not located.
    outcome = root_ ? checkVersion() : Outcome::NotLocated;
    if (!root_) log("This version was not found in this path!\r\n");
  }
  if (outcome == Outcome::Unsuitable) {
    box(1, "This P3D installation is not suitable for this version of VEXLOR.\r");
    return finish(nullptr);
  }
  if (outcome == Outcome::NotLocated) {
    box(3, format("Your %s installation has not been located, even with your help.\r\rNo changes have been made "
                  "for it by this program.",
                  kSimName));
    return finish(nullptr);
  }

  // The install folder: the installation itself, or the separate folder given.
  std::unique_ptr<platform::ConfinedFolder> separate;
  platform::ConfinedFolder* installFolder = root_.get();
  installPath_ = simFolder_;
  if (options_.separateFolder) {
    installPath_ = *options_.separateFolder;
    while (installPath_.size() > 1 && installPath_.back() == '/') installPath_.pop_back();
    const auto slash = installPath_.find_last_of('/');
    // Splits the trimmed path into its parent and last name: "/a/b/" gives "/a" and "b", and "/x"
    // gives "/" and "x". "x" gives "." and, since npos + 1 is 0, "x".
    const std::string parent = slash == std::string::npos ? "." : installPath_.substr(0, slash == 0 ? 1 : slash);
    auto parentFolder = platform::ConfinedFolder::open(parent);
    int error = 0;
    // The separate folder is created under its parent when missing; if that fails, it is opened
    // directly.
    if (parentFolder) separate = parentFolder->sub(installPath_.substr(slash + 1), true, nullptr, &error);
    if (!separate) separate = platform::ConfinedFolder::open(installPath_);
    installFolder = separate.get();
  }
  modulesPath_ = installPath_ + "/" + kModulesName;
  const std::string modulePath = modulesPath_ + "/" + kModuleFile;

  log("Checking if there's already a version of VEXLOR5 installed as:\r\n       %s\r\n", modulePath.c_str());
  // Stays 0 when no module is there or when installedVersion does not recognise it.
  std::uint32_t installed = 0;
  if (installFolder) {
    if (auto modules = installFolder->sub(kModulesName, false, nullptr, nullptr)) {
      int error = 0;
      if (auto bytes = modules->read(kModuleFile, kMaxModule, &error)) {
        std::string shown;
        installed = installedVersion(*bytes, &shown);
        if (installed != 0) log("... Version %s found.\r\n", shown.c_str());
      }
    }
  }
  if (installed == 0) log("... No previous valid version found.\r\n");

  bool moduleWritten = false;
  // A later installed module is kept, but the run still edits DLL.XML, the registry and the
  // documents; no completion box follows.
  if (installed > kCarriedVersionCode) {
    log("Installed version is later: it is not overwritten.\r\n");
    box(-5, "Your current version of VEXLOR is later!\rIt has not been overwritten");
  } else {
    // writeModule raises its own box on failure, so only the missing-folder case is reported here.
    // In both cases the run ends before DLL.XML is touched.
    if (installFolder == nullptr || !writeModule(*installFolder)) {
      if (installFolder == nullptr) {
        log("Failed to place VEXLOR5.DLL into folder as \"%s\"\r\n   Error %d reported (\"%s\")\r\n",
            modulesPath_.c_str(), ENOENT, std::strerror(ENOENT));
        box(6, format("Problem! Cannot place VEXLOR5.DLL into\rthe %s%s folder! The error reported by windows "
                      "is:\r\r%s",
                      modulesPath_.c_str(), "", std::strerror(ENOENT)));
      }
      return finish(nullptr);
    }
    moduleWritten = true;
  }

  // The launch list, the registry stand-in and the documents.
  const DllResult dll = editDllXml();
  if (dll == DllResult::Corrupt) {
    box(7, format("The %s DLL.XML file is corrupt! Please check or delete it and re-run this installer!\r\n", kSimName));
  } else if (dll == DllResult::NothingWritten) {
    box(7, format("Problem! Cannot edit the %s DLL.XML file to activate VEXLOR.\rPlease make sure you run %s at "
                  "least once before installing VEXLOR!",
                  kSimName, kSimName));
  }
  if (dll != DllResult::Written) log("Cannot edit the DLL.XML file to activate VEXLOR.\r\n");
  // Records the Modules path; a failure here is only logged and does not change the exit code.
  if (!RegistryFile(env_.folders.registryFile).write(kModuleKey, "SetupPath", modulesPath_))
    log("The Modules folder could not be recorded as \"SetupPath\" in the registry\r\n");
  auto modules = installFolder->sub(kModulesName, false, nullptr, nullptr);
  if (modules) writeDocuments(*modules);

  // The completion box, with code 0, comes only after a new module was written, and it adds the
  // DLL.XML warning when that edit failed.
  if (moduleWritten) {
    std::string text = format("VEXLOR5 version %s has been installed into\r%s%s\r\rPlease see the \"VEXLOR5 User "
                              "Guide\" in the\r%s/%s folder.",
                              std::string(kCarriedVersion).c_str(), installPath_.c_str(),
                              dll == DllResult::Written ? " okay" : "", modulesPath_.c_str(), kDocumentsName);
    if (dll != DllResult::Written) {
      text += format("\r\rBUT it may not run because it is not included\rin the DLL.XML file. Please re-run this "
                     "installer\rafter running %s.",
                     kSimName);
    }
    box(0, text);
  }
  log("%s", kRule);
  log("\r\nAll installer tasks completed.\r\n");
  log("\r\n*************** End of Install Log ***************\r\n");
  // Passing Modules lets saveLog leave a copy of the log beside the module.
  return finish(modules.get());
}

}  // namespace

// Switches are two characters, "/" or "-" followed by a letter in either case, so "-p" equals
// "/P". /P and --root take the next argument, which must not be empty. An unknown argument or a
// missing folder sets error and stops parsing, and a repeated option keeps its last value.
ParsedArguments parseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  auto is = [](const std::string& arg, char letter) {
    return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && platform::upperAscii(arg[1]) == letter;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is(arg, 'S')) {
      parsed.options.silent = true;
    } else if (is(arg, 'D')) {
      parsed.options.details = true;
    } else if (is(arg, 'P') || arg == "--root") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        parsed.error = arg + " needs a folder";
        return parsed;
      }
      (arg == "--root" ? parsed.options.root : parsed.options.separateFolder) = args[++i];
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else {
      parsed.error = "unknown argument \"" + arg + "\"";
      return parsed;
    }
  }
  return parsed;
}

// Builds a fresh Run for each call, so no state carries over between installations.
int runInstallation(const InstallOptions& options, const InstallEnvironment& env) { return Run(options, env).run(); }

}  // namespace vexlor::installer
