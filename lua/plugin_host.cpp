// The plug-in host: the 256-entry plug-in table, run, kill, flags and values, commands, [Auto], module stop.
#include "lua/plugin_host.h"

#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "lua/plugin_log.h"
#include "lua/plugin_state.h"
#include "platform/text.h"

namespace vexlor::lua {

// This is the body each started plug-in thread runs (see RunPlugin).
void runPluginThread(PluginHost& host, std::shared_ptr<PluginContext> ctx);
// KillPlugin compares its result with the target, to tell when a plug-in is killing itself.
PluginContext* currentPlugin();

namespace {

constexpr const char* kNotFound = "LUA: \"%s\": not found";
constexpr const char* kBeingTerminated = "Lua threads being terminated:";
constexpr const char* kTerminatedEntry = "      %d = \"%s\"";
constexpr const char* kKilled = "LUA: \"%s\": killed";
// Logged when a killed thread has not ended within the grace time.
constexpr const char* kLeftRunning = "LUA.%d: \"%s\": still running after the kill, left to end by itself";
constexpr const char* kClosingGlobals = "=== Closing global Lua thread";
constexpr const char* kFlagOwnLog = "LUA.%d: \"%s\": Flag %d %s";
constexpr const char* kFlagMainLog = "LUA: \"%s\": Flag %d %s";
constexpr const char* kRefusedName = "LUA: \"%s\": refused, only plug-ins of the plug-in folder can be named here";
// This is indexed by the flag action: 0 set, 1 clear, 2 toggle.
constexpr const char* kFlagWords[] = {"set", "clear", "toggled"};
constexpr const char* kReadyPlugin = "ipcReady";
constexpr const char* kAboutToCreate = "About to create Lua thread";
constexpr const char* kStartedOkay = "... Thread started okay";
constexpr const char* kCrash = "LUA.%d: Crash %08X at %" PRIX64 ": \"%s\"";
constexpr const char* kEndedAfterCrash = "LUA.%d: ended \"%s\"";

// This is per thread: setRepeatIndication sets it, and luaControl and killAll read it on that same
// thread.
thread_local bool tRepeat = false;

bool endsWithLua(std::string_view name) {
  return platform::endsWithIgnoreCase(name, ".lua");
}

bool samePath(const std::string& a, const std::string& b) {
  return platform::equalsIgnoreCase(a, b);
}

// The path must be a regular file, so a directory named x.lua does not count.
bool isFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Example: "/p/sub/x.tar.lua" gives "x.tar". Only the text after the last slash is used, and only
// its last extension is removed.
std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace

// Null seams are swapped for the host's own noInput_, noPanels_, noDisplay_ and noNetwork_
// members, so later calls through seams_ need no null check. globals_ makes the same choice for
// the network before the body runs.
PluginHost::PluginHost(PluginPorts& ports, PluginSettings settings, HostSeams seams)
    : ports_(ports),
      settings_(std::move(settings)),
      seams_(seams),
      events_(ports.area()),
      handles_(portsLog_),
      globals_(seams.network ? *seams.network : noNetwork_, settings_.lanvexLuaGlobals) {
  if (!seams_.input) seams_.input = &noInput_;
  if (!seams_.panels) seams_.panels = &noPanels_;
  if (!seams_.display) seams_.display = &noDisplay_;
  if (!seams_.network) seams_.network = &noNetwork_;
  luaFolder_ = settings_.moduleFolder;
  ComDevices::Deps devices;
  devices.handles = &handles_;
  devices.events = &events_;
  devices.hid = seams_.hid;
  devices.log = &portsLog_;
  devices.startThread = [this](const std::string& name, std::function<void(const platform::StopToken&)> body) {
    return ports_.startThread(name, std::move(body));
  };
  ComSettings com;
  // The COM read loop time is capped at 20 ms: 50 gives 20 and 10 stays 10.
  com.readLoopMs = settings_.comReadLoopMs > 20 ? 20 : settings_.comReadLoopMs;
  devices_ = std::make_unique<ComDevices>(std::move(devices), com);
  ExtPrograms::Deps ext;
  ext.handles = &handles_;
  ext.launcher = seams_.launcher;
  ext.desktop = seams_.desktop;
  ext.log = &portsLog_;
  ext.moduleFolder = settings_.moduleFolder;
  programs_ = std::make_unique<ExtPrograms>(std::move(ext));
  // A handle with no device reads 0 bytes.
  events_.setComReader([this](int handle, int maximum, int minimum, int terminator, std::uint8_t* out) -> std::size_t {
    auto d = devices_->device(handle);
    return d ? devices_->read(*d, ReadLimits{maximum, minimum, terminator}, out) : 0;
  });
  if (seams_.goFlight) {
    // The backend may outlive the host, or go first: the handler reaches the host only while both live.
    gfdLink_ = std::make_shared<GfdLink>();
    gfdLink_->events = &events_;
    // The handler captures only the shared link, and the destructor nulls link->events under the
    // same lock. Input arriving after that is therefore dropped rather than reaching a destroyed
    // hub.
    seams_.goFlight->setInputHandler([link = gfdLink_](int model, int unit) {
      std::lock_guard guard(link->lock);
      if (link->events) link->events->onGfd(model, unit);
    });
  }
  // The report's cookie is taken to be the PluginContext of the faulting plug-in thread.
  faults_ = std::make_unique<platform::FaultCatcher>([this](const platform::FaultReport& report) {
    crashed(*static_cast<PluginContext*>(report.cookie), report.code, report.address);
  });
}

PluginHost::~PluginHost() {
  if (gfdLink_) {
    std::lock_guard guard(gfdLink_->lock);
    gfdLink_->events = nullptr;
  }
  // All plug-ins are stopped as at module stop, unless killAtStop has already run.
  killAtStop();
}

void PluginHost::setRepeatIndication(bool on) { tRepeat = on; }

// Example: "/x/y" stays as it is, "sub\a" becomes moduleFolder + "sub/a.lua", and "a" becomes
// luaFolder_ + "a.lua". Backslashes are turned into slashes only in the second case. ".lua" is
// added unless the name already ends with it, compared case-insensitively.
std::string PluginHost::resolve(std::string_view name) const {
  std::string path;
  if (!name.empty() && name[0] == '/') {
    path = std::string(name);
  } else if (name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos) {
    path = settings_.moduleFolder + std::string(name);
    for (char& c : path)
      if (c == '\\') c = '/';
  } else {
    std::lock_guard guard(folderLock_);
    path = luaFolder_ + std::string(name);
  }
  if (!endsWithLua(path)) path += ".lua";
  return path;
}

// A relative luaPath is taken under the module folder and always ends with a slash. An empty
// luaPath means the module folder itself. The folder is logged only once per host.
void PluginHost::rebuildFileList(const LuaFilesSection& section, const std::string& luaPath) {
  std::string folder = settings_.moduleFolder;
  if (!luaPath.empty()) {
    folder = luaPath;
    for (char& c : folder)
      if (c == '\\') c = '/';
    if (folder[0] != '/') folder = settings_.moduleFolder + folder;
    if (folder.back() != '/') folder += '/';
    if (!luaPathLogged_) {
      luaPathLogged_ = true;
      ports_.log(platform::formatText("LuaFiles from: \"%s\"", folder.c_str()));
    }
  }
  {
    std::lock_guard guard(folderLock_);
    luaFolder_ = folder;
  }
  files_.scan(folder, section, portsLog_);
}

bool PluginHost::logFlag() const {
  return (ports_.logOptions() & (kLogButtonsKeys | kLogExtraButtons)) != 0;
}

bool PluginHost::debugging(const PluginContext& ctx) const {
  return settings_.debugLua || (ctx.flags.load() & slotflag::kDebug);
}

// A plug-in's own log gets "LUA: ", since the file already names the plug-in. The main log gets
// "LUA.<index>: ".
void PluginHost::pluginLine(PluginContext& ctx, std::string_view text) {
  if (ctx.log && ctx.log->isOpen()) {
    std::string line = "LUA: ";
    line.append(text);
    ctx.log->line(ports_.elapsedMs(), line);
    return;
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "LUA.%d: ", ctx.index);
  std::string line = prefix;
  line.append(text);
  ports_.log(line);
}

// An index outside 0..kSlots-1 gives null.
std::shared_ptr<PluginContext> PluginHost::slot(int index) const {
  std::lock_guard guard(tableLock_);
  return index >= 0 && index < kSlots ? slots_[index].ctx : nullptr;
}

int PluginHost::running() const {
  std::lock_guard guard(tableLock_);
  int n = 0;
  for (const auto& s : slots_) n += s.ctx != nullptr;
  return n;
}

// Returns 1 when a thread was started and 0 otherwise. Any running plug-in with the same path is
// killed first. If that kill cannot end it here, because it is this thread, a repeat or too young,
// nothing new is started.
int PluginHost::RunPlugin(const RunRequest& request) {
  if (closed_) return 0;
  const std::string path = resolve(request.name);
  if (KillPlugin(&path, request.log, request.repeat, KillMode::Named) == 0) return 0;
  if (!isFile(path)) {
    if (request.log && !request.quiet) ports_.log(platform::formatText(kNotFound, path.c_str()));
    return 0;
  }
  auto ctx = std::make_shared<PluginContext>();
  ctx->host = this;
  ctx->path = path;
  ctx->baseName = baseNameOf(path);
  ctx->param.store(request.param);
  ctx->flags.store((request.log ? slotflag::kLogStart : 0) | (request.debug ? slotflag::kDebug : 0) |
                   (request.quiet ? slotflag::kQuiet : 0) | (request.fromAuto ? slotflag::kFromAuto : 0));
  ctx->memoryCap = settings_.memoryCap;
  if (request.vriModel) {
    ctx->hasVri = true;
    ctx->vriModel = *request.vriModel;
    ctx->vriDevice = request.vriDevice.value_or("");
    ctx->vriDriver = request.vriDriver.value_or("");
  }
  // The threads collected earlier are moved out under the lock. They are released when reap goes
  // out of scope, after the lock is dropped.
  std::vector<std::shared_ptr<platform::Thread>> reap;
  {
    std::lock_guard guard(tableLock_);
    reap.swap(reaped_);
    int index = -1;
    for (int i = 0; i < kSlots && index < 0; ++i)
      if (!slots_[i].ctx) index = i;
    if (index < 0) return 0;  // all 256 taken: nothing is started, nothing said
    ctx->index = index;
    ctx->startTick = ports_.elapsedMs();
    slots_[index].ctx = ctx;
  }
  const bool trace = (ports_.logOptions() & kLogThreadStarts) != 0;
  if (trace) ports_.log(kAboutToCreate);
  // The thread may finish before its handle is stored, which is why ended is checked below.
  std::shared_ptr<platform::Thread> thread(
      ports_.startThread("LuaPlugin", [this, ctx](const platform::StopToken&) { runPluginThread(*this, ctx); }));
  {
    std::lock_guard guard(tableLock_);
    if (!thread) {
      // If the start failed, the slot is given back, but only if nothing else has replaced it.
      if (slots_[ctx->index].ctx == ctx) slots_[ctx->index].ctx.reset();
      return 0;
    }
    // threadEnded sets ended under tableLock_, so the thread is either recorded here or put on the
    // reaped list, never lost.
    if (slots_[ctx->index].ctx == ctx && !ctx->ended.load()) {
      slots_[ctx->index].thread = thread;
    } else {
      reaped_.push_back(thread);  // it already ended
    }
  }
  if (trace) {
    // Until the thread has its state (at most 3 s), rather than a fixed 3 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until && !ctx->ended.load()) {
      {
        std::lock_guard hooks(ctx->hookLock);
        if (ctx->mainState != nullptr) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ports_.log(kStartedOkay);
  }
  return 1;
}

// Ended plug-ins are skipped. Paths are compared case-insensitively. The shared pointers keep the
// contexts alive after the lock is released.
std::vector<std::shared_ptr<PluginContext>> PluginHost::matching(const std::string* path, KillMode mode) {
  std::vector<std::shared_ptr<PluginContext>> found;
  std::lock_guard guard(tableLock_);
  for (auto& s : slots_) {
    if (!s.ctx || s.ctx->ended.load()) continue;
    if (path != nullptr && !samePath(s.ctx->path, *path)) continue;
    if (mode == KillMode::AutoOnly && !(s.ctx->flags.load() & slotflag::kFromAuto)) continue;
    found.push_back(s.ctx);
  }
  return found;
}

// Returns when the terminate call has been delivered and has finished, when the thread has ended,
// or at the deadline. Each check is woken by ctx.signal().
void PluginHost::waitForTerminate(PluginContext& ctx, std::uint64_t ms) {
  // The terminate function runs on the plug-in's own thread; wait for it, not a fixed time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock lock(ctx.waitLock);
  ctx.wake.wait_until(lock, until, [&] {
    return (ctx.terminateDelivered.load() && !ctx.inTerminateCall.load()) || ctx.ended.load();
  });
}

// Nothing is done if the slot already belongs to another context.
void PluginHost::freeSlot(PluginContext& ctx, bool detachedThread) {
  std::lock_guard guard(tableLock_);
  Slot& s = slots_[ctx.index];
  if (s.ctx.get() != &ctx) return;
  s.ctx.reset();
  if (s.thread) reaped_.push_back(std::move(s.thread));
  s.thread.reset();
  (void)detachedThread;
}

// With a null name, or at module stop, the call covers every running plug-in. In that case each
// one is sent its terminate event before any is stopped, and waited n + 154 ms. For example, n = 3
// gives 157 ms.
int PluginHost::KillPlugin(const std::string* name, bool log, bool repeat, KillMode mode) {
  const bool all = mode == KillMode::ModuleStop || (name == nullptr && mode == KillMode::Named);
  const bool general = (ports_.logOptions() & kLogGeneral) != 0;
  if (all) {
    for (auto& ctx : matching(nullptr, KillMode::Named)) {
      const int n = events_.onTerminate(ctx.get());
      if (n > 0) waitForTerminate(*ctx, static_cast<std::uint64_t>(n) + 4 + 150);
    }
  }
  int answer = 1;
  bool first = true;
  for (auto& ctx : matching(name, mode)) {
    if (log && general) {
      if (first) ports_.log(kBeingTerminated);
      char line[600];
      std::snprintf(line, sizeof line, kTerminatedEntry, ctx->index, ctx->path.c_str());
      ports_.log(line);
    }
    first = false;
    if (!all) {
      const int n = events_.onTerminate(ctx.get());
      // A single kill waits n + 104 ms, or only n + 4 ms when repeating.
      if (n > 0) waitForTerminate(*ctx, static_cast<std::uint64_t>(n) + 4 + (repeat ? 0 : 100));
    }
    requestStop(*ctx);
    clearDisplayOf(*ctx);
    const bool self = currentPlugin() == ctx.get();
    const std::uint64_t age = ports_.elapsedMs() - ctx->startTick;
    // This does not wait on its own thread, on a repeat, or on a plug-in younger than half
    // luaRerunDelay. For example, a delay of 1000 skips plug-ins under 500 ms old. Such a plug-in
    // keeps its slot, and the answer becomes 0.
    if (self || repeat || age < settings_.luaRerunDelay / 2) {
      answer = 0;  // it stops by itself at its next instruction; nothing more is done
      continue;
    }
    std::shared_ptr<platform::Thread> thread;
    {
      std::lock_guard guard(tableLock_);
      if (slots_[ctx->index].ctx == ctx) thread = slots_[ctx->index].thread;
    }
    bool ended = ctx->ended.load();
    if (!ended && thread) ended = thread->stop(settings_.graceMs);
    if (!ended && !thread) {
      // Started but not yet recorded: wait by its own wake-up.
      std::unique_lock lock(ctx->waitLock);
      ended = ctx->wake.wait_for(lock, std::chrono::milliseconds(settings_.graceMs), [&] { return ctx->ended.load(); });
    }
    // A thread that outlived the grace time is counted as detached, and the module is kept loaded
    // while its code may still run.
    if (!ended) {
      char line[600];
      std::snprintf(line, sizeof line, kLeftRunning, ctx->index, ctx->path.c_str());
      ports_.log(line);
      ++detached_;
      ports_.keepLoaded();
    }
    if (log || general) ports_.log(platform::formatText(kKilled, name ? name->c_str() : ctx->path.c_str()));
    freeSlot(*ctx, !ended);
  }
  // The shared globals are cleared only after every plug-in has been dealt with.
  if (mode == KillMode::ModuleStop) {
    if (general) ports_.log(kClosingGlobals);
    globals_.clear();
  }
  return answer;
}

// Flags 0..255 are kept in eight 32-bit words. Example: flag 70 is bit 6 of word 2. Every running
// plug-in with that path is changed and gets the flag event.
void PluginHost::SetPluginFlag(const std::string& name, int action, int flag) {
  if (flag < 0 || flag > 255 || action < 0 || action > 2) return;
  const std::string path = resolve(name);
  for (auto& ctx : matching(&path, KillMode::Named)) {
    const std::uint32_t bit = 1u << (flag % 32);
    auto& word = ctx->flagBits[flag / 32];
    if (action == 0) word.fetch_or(bit);
    else if (action == 1) word.fetch_and(~bit);
    else word.fetch_xor(bit);
    if (debugging(*ctx)) {
      char line[600];
      if (ctx->log && ctx->log->isOpen()) {
        std::snprintf(line, sizeof line, kFlagOwnLog, ctx->index, name.c_str(), flag, kFlagWords[action]);
        ctx->log->line(ports_.elapsedMs(), line);
      } else {
        std::snprintf(line, sizeof line, kFlagMainLog, name.c_str(), flag, kFlagWords[action]);
        ports_.log(line);
      }
    }
    events_.onFlag(*ctx, flag);
  }
}

// Only the first match is changed. No event is raised when the value is unchanged.
void PluginHost::SetPluginValue(const std::string& name, std::int32_t value) {
  const std::string path = resolve(name);
  auto found = matching(&path, KillMode::Named);
  if (found.empty()) return;
  auto& ctx = found.front();
  if (ctx->param.exchange(value) == value) return;
  events_.onParam(*ctx, value);
}

// Returns false for an unknown file number or an action outside LuaAction. A known file always
// returns true.
bool PluginHost::luaControl(std::uint32_t file, std::uint32_t action, std::int32_t parameter) {
  const std::string name = files_.nameOf(static_cast<int>(file));
  if (name.empty()) return false;
  const bool log = logFlag();
  switch (static_cast<LuaAction>(action)) {
    case LuaAction::Run:
    case LuaAction::Debug: {
      RunRequest request;
      request.name = name;
      request.param = parameter;
      request.log = log;
      request.debug = action == static_cast<std::uint32_t>(LuaAction::Debug);
      request.repeat = tRepeat;
      (void)RunPlugin(request);
      return true;
    }
    case LuaAction::Kill: {
      const std::string path = resolve(name);
      (void)KillPlugin(&path, log, tRepeat, KillMode::Named);
      return true;
    }
    case LuaAction::Set: SetPluginFlag(name, 0, parameter); return true;
    case LuaAction::Clear: SetPluginFlag(name, 1, parameter); return true;
    case LuaAction::Toggle: SetPluginFlag(name, 2, parameter); return true;
    case LuaAction::Value: SetPluginValue(name, parameter); return true;
  }
  return false;
}

// Each control number is 0x80800000 + (file << 16) + action. Example: file 3, action 2 gives
// 0x80830002, "LuaSet name". Action 0 gives "Lua name". Text beyond 63 characters is cut.
std::vector<std::pair<std::uint32_t, std::string>> PluginHost::controlNames() const {
  static constexpr const char* kWords[] = {"", "Kill", "Set", "Clear", "Toggle", "Debug", "Value"};
  std::vector<std::pair<std::uint32_t, std::string>> names;
  for (int file = 1; file <= 127; ++file) {
    const std::string name = files_.nameOf(file);
    if (name.empty()) continue;
    for (std::uint32_t action = 0; action < 7; ++action) {
      char text[64];
      std::snprintf(text, sizeof text, "Lua%s %s", kWords[action], name.c_str());
      names.emplace_back(0x80800000u + (static_cast<std::uint32_t>(file) << 16) + action, text);
    }
  }
  return names;
}

void PluginHost::killAll() { (void)KillPlugin(nullptr, logFlag(), tRepeat, KillMode::Named); }

// Returns false only when the text is not a Lua command. A refused name still returns true, as
// handled. A number given in the command overrides parameter. Kills from here never count as
// repeats.
bool PluginHost::command(std::string_view text, std::int32_t parameter, bool fromCommandBuffer, bool fromAuto) {
  auto parsed = parseLuaCommand(text);
  if (!parsed) return false;
  if (fromCommandBuffer) {
    // Outside writers name plug-ins, never paths: only base names of the plug-in folder.
    const std::string& n = parsed->name;
    if (n.find_first_of("/\\:") != std::string::npos || n.find("..") != std::string::npos) {
      ports_.log(platform::formatText(kRefusedName, n.c_str()));
      return true;
    }
  }
  const std::int32_t number = parsed->number.value_or(parameter);
  const bool log = logFlag();
  switch (parsed->action) {
    case LuaAction::Run:
    case LuaAction::Debug: {
      RunRequest request;
      request.name = parsed->name;
      request.param = number;
      request.log = log;
      request.debug = parsed->action == LuaAction::Debug;
      request.fromAuto = fromAuto;
      (void)RunPlugin(request);
      break;
    }
    case LuaAction::Kill: {
      const std::string path = resolve(parsed->name);
      (void)KillPlugin(&path, log, false, KillMode::Named);
      break;
    }
    case LuaAction::Set: SetPluginFlag(parsed->name, 0, number); break;
    case LuaAction::Clear: SetPluginFlag(parsed->name, 1, number); break;
    case LuaAction::Toggle: SetPluginFlag(parsed->name, 2, number); break;
    case LuaAction::Value: SetPluginValue(parsed->name, number); break;
  }
  return true;
}

// A line that is not a Lua command is passed on as another command. Plug-ins run from here carry
// kFromAuto.
void PluginHost::runAuto(const std::vector<std::string>& commands) {
  for (const auto& text : commands) {
    if (!command(text, 0, false, true)) ports_.otherCommand(text, 0);
  }
}

// quiet keeps a missing ipcReady file out of the log.
void PluginHost::runReady() {
  RunRequest request;
  request.name = kReadyPlugin;
  request.log = true;
  request.quiet = true;
  (void)RunPlugin(request);
}

bool PluginHost::signalClose() { return events_.onSim(1); }

// timeForLuaClosing is capped at 20 s, plus 500 ms: 5 gives 5.5 s and 30 gives 20.5 s. Between
// checks this runs step or sleeps 10 ms.
void PluginHost::waitForClose(const std::function<void()>& step) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::min<std::uint32_t>(settings_.timeForLuaClosing, 20) * 1000 + 500);
  while (std::chrono::steady_clock::now() < until && running() > 0) {
    if (step) step();
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// closed_ makes this run once and makes RunPlugin refuse new runs afterwards. Devices are closed
// only after every plug-in has been handled.
void PluginHost::killAtStop() {
  if (closed_) return;
  programs_->closeAtStop();
  (void)KillPlugin(nullptr, false, false, KillMode::ModuleStop);
  {
    std::lock_guard guard(displayLock_);
    displayOwner_ = nullptr;
  }
  closed_ = true;
  devices_->closeAll();
  std::vector<std::shared_ptr<platform::Thread>> reap;
  std::lock_guard guard(tableLock_);
  reap.swap(reaped_);
}

// This logs only when both the Lua and Extras log options are set. Lines are built under the lock
// and logged after it is released.
void PluginHost::checkTable() {
  if ((ports_.logOptions() & (kLogLua | kLogExtras)) != (kLogLua | kLogExtras)) return;
  std::vector<std::string> lines{"Plug-in thread table check:"};
  {
    std::lock_guard guard(tableLock_);
    for (const auto& s : slots_) {
      if (!s.ctx) continue;
      bool hasState;
      {
        std::lock_guard hooks(s.ctx->hookLock);
        hasState = s.ctx->mainState != nullptr;
      }
      char line[600];
      std::snprintf(line, sizeof line, hasState ? "% 2d: Okay: \"%s\"" : "% 2d: No Lua action yet: \"%s\"",
                    s.ctx->index, s.ctx->path.c_str());
      lines.emplace_back(line);
    }
  }
  for (const auto& line : lines) ports_.log(line);
}

// The display and COM devices are released before the slot, so a new plug-in in this slot starts
// without them.
void PluginHost::threadEnded(PluginContext& ctx) {
  clearDisplayOf(ctx);
  devices_->closeOwnedBy(&ctx);
  std::lock_guard guard(tableLock_);
  ctx.ended.store(true);
  Slot& s = slots_[ctx.index];
  if (s.ctx.get() == &ctx) {
    s.ctx.reset();
    if (s.thread) reaped_.push_back(std::move(s.thread));
    s.thread.reset();
  }
}

void PluginHost::crashed(PluginContext& ctx, std::uint32_t code, std::uint64_t address) {
  char line[700];
  std::snprintf(line, sizeof line, kCrash, ctx.index, code, address, ctx.path.c_str());
  ports_.log(line);
  // The plug-in's own log belongs to the parked thread, which may have been writing it.
  if ((ctx.flags.load() & (slotflag::kLogStart | slotflag::kDebug)) || settings_.debugLua) {
    std::snprintf(line, sizeof line, kEndedAfterCrash, ctx.index, ctx.path.c_str());
    ports_.log(line);
  }
  // The stop request ends any wait the context's other users are in, such as onUi or ask.
  ctx.stopRequested.store(true);
  {
    // Nothing may hook the abandoned state any more. A lock the thread held when it faulted
    // stays held: then the state is simply not forgotten here.
    std::unique_lock hooks(ctx.hookLock, std::try_to_lock);
    if (hooks.owns_lock()) {
      ctx.mainState = nullptr;
      ctx.running.clear();
      ctx.blockedSocket = -1;
    }
  }
  events_.freeAll(ctx);
  // The parked thread counts as one still alive: the module's code must stay loaded.
  ++detached_;
  ports_.keepLoaded();
  // The faulted thread will not reach its own end, so its slot is freed here.
  threadEnded(ctx);
  ctx.signal();
}

// Runs work on the UI thread and blocks until it has run or a stop is requested. keep holds the
// context alive for the queued lambda. cancelled stops work from starting later if the stop came
// first. Returns false when queuing fails or the stop won.
bool PluginHost::onUi(PluginContext& ctx, std::function<void()> work) {
  struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
  };
  auto outcome = std::make_shared<Outcome>();
  auto keep = ctx.shared_from_this();
  if (!ports_.toUi([outcome, keep, work = std::move(work)] {
        if (!outcome->cancelled.load()) work();
        outcome->done.store(true);
        keep->signal();
      }))
    return false;
  std::unique_lock lock(ctx.waitLock);
  ctx.wake.wait(lock, [&] { return outcome->done.load() || ctx.stopRequested.load(); });
  if (!outcome->done.load()) outcome->cancelled.store(true);
  return outcome->done.load();
}

}  // namespace vexlor::lua
