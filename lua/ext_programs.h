// Programs that plug-ins start or find (`ext`): program entries, handles, closing, and window work on the desktop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lua/handle_table.h"
#include "platform/desktop.h"
#include "platform/log_sink.h"
#include "platform/process.h"
#include "platform/process_ref.h"

namespace vexlor::lua {

/// `ext` flags.
namespace extflag {
inline constexpr int kHide = 1, kMin = 2, kMax = 4, kHigh = 8, kLow = 16, kClose = 32, kKill = 64, kFocus = 128;
inline constexpr int kOpen = 256, kEdit = 512, kExplore = 1024, kPrint = 2048, kFind = 4096, kProps = 8192;
}  // namespace extflag

/// One program started or found (`ProgramEntry`); lives until module stop.
struct ProgramEntry {
  std::string name;
  std::shared_ptr<platform::ProcessRef> process;  ///< null when the shell gave none
  int flags = 0;
};

class ExtPrograms {
 public:
  struct Deps {
    HandleTable* handles = nullptr;             ///< required
    platform::ProcessLauncher* launcher = nullptr;  ///< null: nothing can be started
    platform::Desktop* desktop = nullptr;       ///< null: no desktop
    platform::LogSink* log = &platform::noLog();  ///< never null
    std::string moduleFolder;  ///< with a trailing '/'
    std::string procRoot = "/proc";
  };
  struct Started {
    int handle = 0;
    int status = 0;  ///< -3 started, -1 already running (runif), else the system error
  };

  explicit ExtPrograms(Deps deps);
  ~ExtPrograms();
  ExtPrograms(const ExtPrograms&) = delete;
  ExtPrograms& operator=(const ExtPrograms&) = delete;

  /// `ext.run` / `ext.runif`: argument vector parsed from the quoted program and the parameter
  /// text, never a shell; the parameters stay text whatever they hold.
  Started run(std::string_view program, std::optional<std::string_view> parameters, int flags, bool onlyIfNotRunning);
  /// `ext.shell`: opens the file with xdg-open (the file one plain argument); only the open and
  /// explore verbs exist here.
  Started shell(std::string_view file, int flags);
  bool isRunning(int handle);
  bool isRunning(std::string_view name);
  /// `ext.gethandle`: the same process keeps the same handle.
  int getHandle(std::string_view nameOrTitle);
  /// Asks to close; with ms > 0 ends it by force if it still runs then.
  void close(int handle, std::int64_t ms);
  void kill(int handle);
  std::shared_ptr<ProgramEntry> entry(int handle) const;
  /// A window argument: a handle's program, a running program's name, or an exact title.
  std::optional<platform::WindowId> window(int handle);
  std::optional<platform::WindowId> window(std::string_view name);
  platform::Desktop& desktop() { return *deps_.desktop; }
  /// Module stop (its step "=== Closing external processes we started ..."): EXT_KILL entries
  /// still running are killed, EXT_CLOSE ones asked to close; every entry is freed.
  void closeAtStop();
  std::size_t entries() const;

 private:
  std::string resolve(std::string_view program) const;
  int enter(std::shared_ptr<ProgramEntry> e);
  void logLine(std::uint64_t bits, const char* format, const char* a, const char* b = "");
  void timerLoop();

  Deps deps_;
  platform::NoDesktop noDesktop_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<ProgramEntry>> list_;
  // Forced closes due later.
  std::condition_variable timerWake_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<platform::ProcessRef>>> due_;
  bool stopping_ = false;
  std::thread timer_;
};

inline constexpr std::uint64_t kLogExt = 1ull << 47;

}  // namespace vexlor::lua
