// One running plug-in: its table entry, its stop request and wake-up, and what its thread owns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lua/goflight.h"
#include "lua/plugin_log.h"

struct lua_State;

namespace vexlor::lua {

class PluginHost;
struct EventTrap;

/// `PluginSlot` flags.
namespace slotflag {
inline constexpr std::uint32_t kLogStart = 0x1;
inline constexpr std::uint32_t kDebug = 0x2;
inline constexpr std::uint32_t kQuiet = 0x4;
inline constexpr std::uint32_t kAsking = 0x8;
inline constexpr std::uint32_t kAnswered = 0x10;
inline constexpr std::uint32_t kFromAuto = 0x40;
inline constexpr std::uint32_t kListChanged = 0x100;
}  // namespace slotflag

/// Shared by the table entry and the plug-in's thread; the thread's reference keeps it alive
/// after a kill, so nothing a running thread may touch is ever freed under it.
struct PluginContext : std::enable_shared_from_this<PluginContext> {
  PluginHost* host = nullptr;
  int index = 0;
  std::string path;
  std::string baseName;
  std::uint64_t startTick = 0;
  std::string vriModel, vriDevice, vriDriver;
  bool hasVri = false;

  std::atomic<std::uint32_t> flags{0};
  std::atomic<std::int32_t> param{0};
  std::atomic<std::uint32_t> flagBits[8] = {};

  std::atomic<bool> stopRequested{false};
  std::atomic<bool> exitRequested{false};  ///< ipc.exit or os.exit
  std::atomic<bool> ended{false};

  // Wake-up of every wait of the plug-in thread: events, sleeps, UI round trips, stops.
  std::mutex waitLock;
  std::condition_variable wake;
  std::uint64_t wakeCount = 0;  ///< under waitLock
  void signal() {
    {
      std::lock_guard lock(waitLock);
      ++wakeCount;
    }
    wake.notify_all();
  }

  // What a stop touches from another thread, under hookLock: the states to hook and the socket
  // a LuaSocket wait blocks on.
  std::mutex hookLock;
  lua_State* mainState = nullptr;
  std::vector<lua_State*> running;  ///< coroutines being resumed, innermost last
  int blockedSocket = -1;

  // Memory of the plug-in's state: only its own thread allocates.
  std::size_t memoryUsed = 0;
  std::size_t memoryCap = 0;

  std::unique_ptr<PluginLog> log;  ///< own log file, or null; opened and closed by the thread

  // Event state, under the hub's event lock.
  std::vector<std::unique_ptr<EventTrap>> traps;
  std::string timerFunction;
  std::uint64_t timerIntervalMs = 0;
  std::uint64_t timerDueMs = 0;
  bool timerFired = false;
  std::atomic<bool> inTerminateCall{false};
  std::atomic<bool> terminateDelivered{false};

  bool heldReading = false;  ///< readStruct sees under held values (after writeStruct at 0x0024)
  std::string scratch;       ///< copies handed to Lua after locks are released
  std::string soundFolder;   ///< `sound.path`; empty: the engine's folder
  GoFlightValues gfdValues;  ///< the last `gfd.GetValues`
};

}  // namespace vexlor::lua
