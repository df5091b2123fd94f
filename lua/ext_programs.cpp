// Program entries: starting through the process launcher, finding by name, closing and killing.
#include "lua/ext_programs.h"

#include <errno.h>

#include <cstdio>

#include "lua/plugin_ports.h"

namespace vexlor::lua {
namespace {

// Log formats filled by logLine with up to two strings; those with one %s leave the second
// argument unused.
constexpr const char* kStarting = "Ext: Starting \"%s\"";
constexpr const char* kFailedStart = "Ext: Failed %s starting \"%s\"";
constexpr const char* kShelling = "Ext: Shelling \"%s\" (for \"%s\")";
constexpr const char* kFailedShell = "Ext: Failed %s shelling \"%s\"";
constexpr const char* kFound = "Ext: Found \"%s\"";
constexpr const char* kTerminating = "Ext: Terminating \"%s\"";
constexpr const char* kKilling = "Ext: Killing \"%s\"";
// The desktop opener that shell starts, with the quoted path as its single argument.
constexpr const char* kOpener = "xdg-open";

}  // namespace

ExtPrograms::ExtPrograms(Deps deps) : deps_(std::move(deps)) {
  // A null desktop is replaced by the member noDesktop_, so later calls through deps_.desktop need
  // no null check.
  if (deps_.desktop == nullptr) deps_.desktop = &noDesktop_;
}

ExtPrograms::~ExtPrograms() {
  {
    std::lock_guard guard(lock_);
    // stopping_ is set under the lock before the wake, so timerLoop cannot test it and then sleep
    // past the notify. join then waits for the loop to return.
    stopping_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void ExtPrograms::logLine(std::uint64_t bits, const char* format, const char* a, const char* b) {
  // Nothing is formatted unless one of the given option bits is on; longer lines are cut to the
  // 700-byte buffer.
  if (!(deps_.log->options() & bits)) return;
  char line[700];
  std::snprintf(line, sizeof line, format, a, b);
  deps_.log->line(line);
}

std::string ExtPrograms::resolve(std::string_view program) const {
  std::string path(program);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Backslashes become slashes first. Empty and absolute paths are returned as they are, and
  // absolute is judged on the original text.
  if (path.empty() || program.front() == '/') return path;
  // Names with a folder part are relative to the module's folder; bare names are looked up in PATH.
  if (path.find('/') == std::string::npos) return path;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return deps_.moduleFolder + path;
}

// The entry is listed here before it gets a handle; a return of 0 means the handle table gave
// none.
int ExtPrograms::enter(std::shared_ptr<ProgramEntry> e) {
  {
    std::lock_guard guard(lock_);
    list_.push_back(e);
  }
  return deps_.handles->add(std::move(e), HandleKind::Program);
}

ExtPrograms::Started ExtPrograms::run(std::string_view program, std::optional<std::string_view> parameters, int flags,
                                      bool onlyIfNotRunning) {
  const std::string path = resolve(program);
  // When the program is already running, the result is handle 0 with code -1, and nothing is
  // logged or started.
  if (onlyIfNotRunning && platform::findProcessByName(path, deps_.procRoot)) return {0, -1};
  logLine(kLogExtras | kLogExt, kStarting, path.c_str());
  auto fail = [&](int error) {
    char code[16];
    std::snprintf(code, sizeof code, "%d", error);
    logLine(kLogExtras, kFailedStart, code, path.c_str());
    return Started{0, error};
  };
  // A quote would end the program's quoted name early and let text become arguments.
  if (path.empty() || path.find('"') != std::string::npos) return fail(EINVAL);
  // Each failure logs its errno value and returns handle 0.
  if (deps_.launcher == nullptr) return fail(ENOSYS);
  // The path is quoted, and the parameters follow unquoted, exactly as given.
  std::string commandLine = "\"" + path + "\"";
  if (parameters) commandLine += " " + std::string(*parameters);
  platform::ProcessOptions options;
  // kHigh wins when both priority flags are set.
  options.priority = (flags & extflag::kHigh)  ? platform::ProcessPriority::High
                     : (flags & extflag::kLow) ? platform::ProcessPriority::Low
                                               : platform::ProcessPriority::Normal;
  auto started = deps_.launcher->start(commandLine, options);
  if (!started) return fail(started.error());
  auto e = std::make_shared<ProgramEntry>();
  // Names are kept to at most 260 characters.
  e->name = path.substr(0, 260);
  e->flags = flags;
  e->process = platform::holdStarted(started.take());
  const int handle = enter(e);
  if (handle == 0) return fail(EMFILE);
  // Without kFocus, the desktop's focus is called with no window after a 20 ms pause, and its
  // result is ignored.
  if (!(flags & extflag::kFocus)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)deps_.desktop->focus(std::nullopt);
  }
  // Success from run reports code -3, while shell reports 0.
  return {handle, -3};
}

ExtPrograms::Started ExtPrograms::shell(std::string_view file, int flags) {
  const std::string path = resolve(file);
  // open holds when no verb flag is set, when kOpen is set, or when kExplore is set without kEdit.
  // kPrint alone is refused with EINVAL, and so is kExplore | kEdit unless kOpen is also set.
  const bool open = (flags & (extflag::kOpen | extflag::kEdit | extflag::kExplore | extflag::kPrint | extflag::kFind |
                              extflag::kProps)) == 0 ||
                    (flags & extflag::kOpen) || ((flags & extflag::kExplore) && !(flags & extflag::kEdit));
  logLine(kLogExtras | kLogExt, kShelling, path.c_str(), open ? "open" : "other");
  auto fail = [&](int error) {
    char code[16];
    std::snprintf(code, sizeof code, "%d", error);
    logLine(kLogExtras, kFailedShell, code, path.c_str());
    return Started{0, error};
  };
  if (!open) return fail(EINVAL);  // edit, print, find and properties have no safe meaning here
  if (path.empty() || path.find('"') != std::string::npos || deps_.launcher == nullptr) return fail(EINVAL);
  auto started = deps_.launcher->start(std::string(kOpener) + " \"" + path + "\"");
  if (!started) return fail(started.error());
  auto e = std::make_shared<ProgramEntry>();
  e->name = path.substr(0, 260);
  e->flags = flags;
  e->process = platform::holdStarted(started.take());
  const int handle = enter(e);
  return handle == 0 ? fail(EMFILE) : Started{handle, 0};
}

std::shared_ptr<ProgramEntry> ExtPrograms::entry(int handle) const {
  return deps_.handles->find<ProgramEntry>(handle, HandleKind::Program);
}

bool ExtPrograms::isRunning(int handle) {
  auto e = entry(handle);
  // False for an unknown handle, for an entry without a process, or for one whose process has
  // exited.
  return e && e->process && e->process->running();
}

bool ExtPrograms::isRunning(std::string_view name) { return platform::findProcessByName(name, deps_.procRoot) != nullptr; }

int ExtPrograms::getHandle(std::string_view nameOrTitle) {
  // A process name is tried first, then a window title, whose owning pid and start time build the
  // process reference.
  std::shared_ptr<platform::ProcessRef> process = platform::findProcessByName(nameOrTitle, deps_.procRoot);
  if (!process) {
    const auto w = deps_.desktop->windowTitled(nameOrTitle);
    const int pid = w ? deps_.desktop->processOf(*w) : 0;
    const auto start = pid > 0 ? platform::processStartTime(pid) : std::nullopt;
    if (start) process = platform::holdProcess(pid, *start);
  }
  if (!process) return 0;
  logLine(kLogExtras | kLogExt, kFound, std::string(nameOrTitle).c_str());
  // The same process (pid and start time) keeps its entry, so repeated look-ups never use up handles.
  std::shared_ptr<ProgramEntry> same;
  {
    std::lock_guard guard(lock_);
    for (const auto& e : list_) {
      // Matching on start time as well as pid keeps a later process that reused the pid from
      // taking an older entry.
      if (e->process && e->process->pid() == process->pid() && e->process->startTime() == process->startTime()) {
        same = e;
        break;
      }
    }
  }
  // The existing entry is added to the handle table again rather than being listed twice.
  if (same) return deps_.handles->add(same, HandleKind::Program);
  auto e = std::make_shared<ProgramEntry>();
  e->name = std::string(nameOrTitle.substr(0, 260));
  e->process = std::move(process);
  return enter(std::move(e));
}

void ExtPrograms::close(int handle, std::int64_t ms) {
  auto e = entry(handle);
  if (!e || !e->process) return;
  logLine(kLogExtras, kTerminating, e->name.c_str());
  (void)e->process->requestClose();
  if (ms <= 0) return;
  std::lock_guard guard(lock_);
  due_.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), e->process);
  // The timer thread starts with the first scheduled kill and serves all later ones. The notify
  // makes it recompute its wait for the new deadline.
  if (!timer_.joinable()) timer_ = std::thread([this] { timerLoop(); });
  timerWake_.notify_all();
}

void ExtPrograms::timerLoop() {
  // The lock is held while scanning and killing and released only while waiting, so close can add
  // deadlines between passes.
  std::unique_lock lock(lock_);
  while (!stopping_) {
    auto next = std::chrono::steady_clock::time_point::max();
    // Each pass kills every due process still running, drops its deadline, and keeps the earliest
    // remaining deadline as the next wake time. With none left, it waits for a notify.
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->first <= std::chrono::steady_clock::now()) {
        if (it->second->running()) (void)it->second->kill();
        it = due_.erase(it);
      } else {
        next = std::min(next, it->first);
        ++it;
      }
    }
    if (next == std::chrono::steady_clock::time_point::max()) timerWake_.wait(lock);
    else timerWake_.wait_until(lock, next);
  }
}

void ExtPrograms::kill(int handle) {
  auto e = entry(handle);
  if (!e || !e->process) return;
  logLine(kLogExtras, kKilling, e->name.c_str());
  (void)e->process->kill();
}

std::optional<platform::WindowId> ExtPrograms::window(int handle) {
  auto e = entry(handle);
  if (!e || !e->process) return std::nullopt;
  return deps_.desktop->windowOfProcess(e->process->pid());
}

std::optional<platform::WindowId> ExtPrograms::window(std::string_view name) {
  if (auto p = platform::findProcessByName(name, deps_.procRoot)) {
    if (auto w = deps_.desktop->windowOfProcess(p->pid())) return w;
  }
  return deps_.desktop->windowTitled(name);
}

void ExtPrograms::closeAtStop() {
  std::vector<std::shared_ptr<ProgramEntry>> all;
  {
    std::lock_guard guard(lock_);
    // The list is taken out under the lock and left empty, so the kills and close requests below
    // run without holding it.
    all.swap(list_);
  }
  for (const auto& e : all) {
    if (!e->process || !e->process->running()) continue;
    // kKill wins over kClose, and processes with neither flag are left alone.
    if (e->flags & extflag::kKill) (void)e->process->kill();
    else if (e->flags & extflag::kClose) (void)e->process->requestClose();
  }
  // Every taken entry's handle is released, whether or not its process was still running.
  for (const auto& e : all) deps_.handles->releaseObject(e.get());
}

std::size_t ExtPrograms::entries() const {
  std::lock_guard guard(lock_);
  return list_.size();
}

}  // namespace vexlor::lua
