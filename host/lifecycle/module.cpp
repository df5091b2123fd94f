// The module-wide state of VEXLOR5 from load to unload, and its start and stop sequences.
#include "host/lifecycle/module.h"

#include <cstdio>
#include <string>

#include "host/lifecycle/module_input.h"
#include "log/module_log.h"
#include "platform/code_address.h"
#include "platform/text.h"
#include "platform/computer_name.h"

namespace vexlor::host {
namespace {

constexpr std::string_view kLoadingComplete = "Loading Complete ...";
constexpr std::string_view kMallocFailed = "VEXLOR5: bad value from malloc";
constexpr std::string_view kMemoryProblems = "Memory problems detected! Operations restricted.";
constexpr std::string_view kMemoryErrorTitle = "VEXLOR Error";
constexpr std::string_view kVersionTooNew = "!!! Version mismatch: VEXLOR5 only supports P3D version 4.";
constexpr std::string_view kVersionTooNewBox =
    "This version of Prepar3D is not supported by this version of VEXLOR!\r VEXLOR will now exit.";
constexpr std::string_view kVersionTooNewTitle = "Incompatible P3D version";
constexpr std::string_view kVersionTooOld =
    "!!! Version mismatch: few assignments will be available: just those added by VEXLOR.";
constexpr std::string_view kVersionTooOldBox =
    "This version of Prepar3D is not supported by this version of VEXLOR!\rFew assignments will be available: "
    "just those added by VEXLOR.";
constexpr std::string_view kVersionTooOldTitle = "VEXLOR Problem!";
// The version byte is major × 10 + minor: 4.5 gives 45 and passes; 5.0 gives 50 and stops the
// module; 4.0 gives 40, which is below the oldest value and only warns.
constexpr std::uint8_t kNewestSupportedVersion = 49;
constexpr std::uint8_t kOldestSupportedVersion = 41;
constexpr std::uint32_t kVersionByteOffset = 0x3124;
constexpr std::uint32_t kBytesInUseOffset = 0x0258;
constexpr std::uint32_t kLogOptionsMirrorOffset = 0x3400;
constexpr std::uint32_t kLogElapsedOffsets[] = {0x3374, 0x3378};

}  // namespace

// For "/sim/Modules/VEXLOR5.so" the folder is "/sim/Modules"; its last part matches "MODULES", so
// the result is "/sim/". A path without a slash gives "/".
std::string Module::simulatorFolderFor(std::string_view modulePath) {
  auto slash = modulePath.find_last_of('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view{} : modulePath.substr(0, slash);
  auto parent = folder.find_last_of('/');
  if (parent != std::string_view::npos && platform::equalsIgnoreCase(folder.substr(parent + 1), "MODULES"))
    folder = folder.substr(0, parent);
  return std::string(folder) + '/';
}

// The memory failure handler runs at most once (see ManagedMemory). It logs two lines and raises a
// message box.
Module::Module(ModuleEnvironment env)
    : env_(std::move(env)),
      startMs_(env_.clock->nowMs()),
      memory_([this] {
        log(kMallocFailed);
        log(kMemoryProblems);
        env_.notices->notify({platform::NoticeKind::MessageBox, std::string(kMemoryErrorTitle),
                              std::string(kMemoryProblems)});
      }),
      panels_(env_.panels),
      frameWatch_(lines_),
      threads_({&lines_, {}}),
      offsetExports_({*area_, &lines_, platform::isExecutableAddress,
                      [] { return false; }}) {}

Module::~Module() { stop(); }

void ModuleLines::line(std::string_view text) { module_.log(text); }

// Before the settings exist, the options are 1.
std::uint64_t ModuleLines::options() const {
  auto* settings = module_.settings();
  return settings ? settings->log().options() : std::uint64_t{1};
}

void ModuleLines::setOptions(std::uint64_t options) {
  if (auto* settings = module_.settings()) settings->log().setOptions(options);
}

// Every line reaches the logLine hook first. It goes into the log file while that is open;
// otherwise it goes to stderr, prefixed with the milliseconds since construction.
void Module::log(std::string_view text) const {
  if (env_.logLine) env_.logLine(text);
  if (settings_ && settings_->log().isOpen()) {
    settings_->log().line("%.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  std::fprintf(stderr, "%9lu %.*s\n", static_cast<unsigned long>(env_.clock->nowMs() - startMs_),
               static_cast<int>(text.size()), text.data());
}

// started_ is set first so a repeated call does nothing and the version gate's stop() is allowed
// to run.
void Module::start() {
  if (started_) return;
  started_ = true;
  simulatorFolder_ = simulatorFolderFor(env_.modulePath);
  openSettingsAndLog();
  // Every later reader says in the log why a file was refused; the settings file says it itself.
  reportingFiles_ = std::make_unique<ReportingFileSystem>(*env_.fileSystem, lines_);
  // The swap happens after the settings are opened, so the settings file is read through the plain
  // file system.
  env_.fileSystem = reportingFiles_.get();
  logSimulatorVersion();
  // The version byte goes into the read image before the gate, so it is already there when the
  // gate decides.
  area_->storeRead(kVersionByteOffset, &versionByte_, 1);
  if (settings_) {
    early_ = settings_->repairAndReadEarly();
    threads_.setAffinityMask(early_.threadAffinityMask);
  }
  publishFolders();
  startIpc();
  // The gate runs after the settings, folders and IPC are up, so the stop sequence closes the
  // parts already registered with it.
  if (!versionSupported()) {
    stop();
    return;
  }
  // Window start: every [General] option, written back whole, then the windows and timers.
  if (settings_) {
    (void)settings_->readGeneral();
    area_->setLogOptions(settings_->log().options());
  }
  startDisplay();
  startWindows();
  startPlugins();
  startSimulatorLink();
  startDevices();
  if (input_) input_->start();
  startupComplete_ = true;
  area_->setStartupComplete();

  // Second phase: without a provider the PDK-dependent features stay off.
  pdk_ = PdkServices::obtain(panels_);
  if (pdk_) {
    pdkPlugin_ = std::make_unique<CustomPDKObjectsPlugin>(
        *pdk_, CustomPDKObjectsPlugin::Handlers{[this] { onFrame(); }, [this] { onLoadingComplete(); }});
    // The plug-in is reset before the mouse listener is unregistered, and pdk_ goes last because
    // both of them use it.
    stopSequence_.add(StopStep::CloseLog, [this] {
      pdkPlugin_.reset();
      if (mouseListener_) pdk_->unregisterMouseListener(mouseListener_.get());
      mouseListener_.reset();
      pdk_.reset();
    });
  }
}

void Module::openSettingsAndLog() {
  StartupEnvironment startup;
  startup.fileSystem = env_.fileSystem;
  startup.clock = env_.clock;
  startup.startTickMs = startMs_;
  startup.modulePath = env_.modulePath;
  startup.computerName = platform::computerName();
  startup.console = &console_;
  startup.moduleBase = env_.moduleBase;
  settings_ = std::make_unique<ModuleSettings>(std::move(startup));
  auto& theLog = settings_->log();
  settings_->openLog();
  // Each change to the log options is mirrored as a word in the read image, and the area's copy is
  // refreshed.
  theLog.setOptionsMirror([this](std::uint16_t word) {
    area_->storeRead(kLogOptionsMirrorOffset, &word, sizeof word);
    area_->setLogOptions(settings_->log().options());
  });
  accessTrace_ = std::make_unique<AccessTrace>(theLog);
  area_->setAccessLog(accessTrace_.get());
  theLog.setElapsedSink([this](std::uint32_t ms) {
    for (auto offset : kLogElapsedOffsets) area_->storeRead(offset, &ms, sizeof ms);
  });
  theLog.setSummarySource([this] { return closeSummary(); });
  log::installModuleLog(&theLog);
  // The access trace is detached before the settings close, so no trace line is written into a
  // closed log.
  stopSequence_.add(StopStep::CloseLog, [this] {
    area_->setAccessLog(nullptr);
    settings_->close(closeSummary());
    log::installModuleLog(nullptr);
  });
}

// The average frame rate comes from frameWatch_ until a session exists; after that, the session's
// statistics replace it.
log::CloseSummary Module::closeSummary() const {
  log::CloseSummary summary;
  summary.allocations = static_cast<int>(memory_.allocations());
  summary.frees = static_cast<int>(memory_.frees());
  summary.averageFrameRate = frameWatch_.frameRate();
  if (session_) {
    const auto& stats = session_->frameStats();
    summary.minFrameRate = stats.lowestAverage();
    summary.maxFrameRate = stats.highestAverage();
    summary.averageFrameRate = stats.averageRate();
    summary.runningSeconds = stats.seconds();
  }
  if (traffic_) {
    int deleted = 0;
    // The deleted count is not used in the summary.
    traffic_->stoppedSummary(summary.maxAiTraffic, deleted);
  }
  return summary;
}

void Module::logSimulatorVersion() {
  if (const auto& v = env_.simulatorVersion) {
    log(platform::formatText("%s version = %d.%d.%d.%d", env_.executablePath.c_str(), v->major, v->minor, v->build,
                        v->revision));
    versionByte_ = static_cast<std::uint8_t>(v->major * 10 + v->minor);
  } else {
    log("GetFileVersionInfo gave bad data: VersionLS=0x00000000, VersionMS=0x00000000");
    versionByte_ = 0;
  }
}

bool Module::versionSupported() {
  // A version that is too new stops the module; one that is too old only warns, and start-up goes
  // on.
  if (versionByte_ > kNewestSupportedVersion) {
    log(kVersionTooNew);
    env_.notices->notify({platform::NoticeKind::MessageBox, std::string(kVersionTooNewTitle),
                          std::string(kVersionTooNewBox)});
    return false;
  }
  if (versionByte_ < kOldestSupportedVersion) {
    log(kVersionTooOld);
    env_.notices->notify({platform::NoticeKind::MessageBox, std::string(kVersionTooOldTitle),
                          std::string(kVersionTooOldBox)});
  }
  return true;
}

void Module::startIpc() {
  // Without a user-interface thread, no request server is created and ipcServer_ stays null.
  if (env_.ui == nullptr) {
    log("### No user-interface thread: IPC requests cannot be served");
    return;
  }
  ipc::RequestServerOptions options;
  options.folder = env_.ipcFolder;
  options.log = &lines_;
  // Once the windows exist, outside requests reach them as messages, so subclassing sees them.
  options.deliver = [this](std::string_view windowClass, std::uint32_t message, std::uint64_t wParam,
                           std::int64_t lParam) -> std::int64_t {
    // Before the windows exist, the request server handles the message itself, tagged by which
    // window class was addressed.
    if (windowHost_) return windowHost_->serverWindows().deliverFromOutside(windowClass, message, wParam, lParam);
    return ipcServer_->handleMessage(message, wParam, lParam,
                                     windowClass == ipc::kModuleWindowClass ? ipc::kTagVxlrMain : ipc::kTagFs98Main);
  };
  options.readyCheck = [this] {
    if (windowHost_) windowHost_->readyCheck().check(false);
  };
  auto server = std::make_unique<ipc::RequestServer>(*env_.ui, *area_, std::move(options));
  auto started = server->start();
  // On failure a beep is raised and ipcServer_ stays null.
  if (!started) {
    log("### IPC service could not start: " + started.message());
    env_.notices->notify({platform::NoticeKind::Beep, {}, {}});
    return;
  }
  ipcServer_ = std::move(server);
  // The stop step is registered only after a successful start, so ipcServer_ is set whenever the
  // step runs.
  stopSequence_.add(StopStep::CloseWindows, [this] { ipcServer_->stop(); });
}

void Module::stop() {
  if (!started_) return;
  stopSequence_.run(lines_);
}

void Module::onLoadingComplete() {
  // The exchange makes "Loading Complete" appear once, however often the handler fires.
  if (loadComplete_.exchange(true)) return;
  log(kLoadingComplete);
}

void Module::onFrame() {
  if (ipcServer_) ipcServer_->onFrame();
  onSimulatorFrame();
  onNetworkFrame();
  // Bytes in use are cut to 32 bits for the read image.
  const auto bytesInUse = static_cast<std::uint32_t>(memory_.bytesInUse());
  area_->storeRead(kBytesInUseOffset, &bytesInUse, sizeof bytesInUse);
  FrameSample sample;
  sample.nowUs = env_.clock->nowUs();
  // pdk_ is dereferenced without a check because this handler is installed only when
  // PdkServices::obtain succeeded.
  sample.userObjectName = pdk_->userObjectName();
  sample.modeBits = pdk_->userModeBits();
  frameWatch_.onFrame(sample);
}

}  // namespace vexlor::host
