// When to start everything: a pure state machine over the read image, the flags and the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/log_sink.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::host {

/// One look at what the decision depends on, taken on the one-second event.
struct StartInputs {
  std::uint64_t nowMs = 0;
  bool received0366 = false;        ///< data for offset 0x0366 has arrived from the simulator
  std::uint16_t value0264 = 0;      ///< 16-bit value at 0x0264
  std::uint8_t byte3365 = 0;        ///< byte at 0x3365 (not ready to fly while not 0)
  std::uint8_t titleFirstByte = 0;  ///< first byte of the aircraft title at 0x3D00
  std::uint32_t value0580 = 0;      ///< 32-bit value at 0x0580
  bool loadComplete = false;        ///< the PDK reported loading complete (message 407)
  /// When the simulator link last recorded a simulator state change; 0 for never.
  std::uint64_t lastStateChangeMs = 0;
  bool logWhy = false;              ///< LogOptions bit 43
};

/// Fills the read-image terms of StartInputs (0x0264, 0x3365, 0x3D00, 0x0580) from `area`;
/// the others are the caller's.
StartInputs startInputsFromArea(const ipc::OffsetArea& area, std::uint64_t nowMs, bool received0366,
                                bool loadComplete, std::uint64_t lastStateChangeMs, bool logWhy);

/// What the caller must do after one look.
struct StartActions {
  bool startNow = false;    ///< run the start-everything sequence now (happens once)
  bool aiRequests = false;  ///< make the AI traffic requests now (happens once)
};

/// The two phases of start everything and the AI requests ten seconds after. Not thread-safe:
/// the one-second event drives it on the user-interface thread.
class StartEverything {
 public:
  static constexpr std::uint64_t kSettleMs = 6000;
  static constexpr std::uint64_t kStateChangeQuietMs = 1000;
  static constexpr std::uint64_t kAiRequestDelayMs = 10000;

  /// `log` receives the "## WHYSTART" lines (may be empty). With `trafficInhibited` no AI
  /// requests are ever asked for.
  explicit StartEverything(platform::LogSink& log = platform::noLog(), bool trafficInhibited = false);

  /// Call on every one-second event, also after the start: the AI requests come later.
  StartActions onSecond(const StartInputs& in);

  bool pending() const { return pending_; }
  std::uint64_t startSoonMs() const { return startSoonMs_; }
  std::uint64_t startMs() const { return startMs_; }

 private:
  void logLine(const std::string& text);

  platform::LogSink& log_;
  bool trafficInhibited_;
  bool pending_ = true;
  bool aiDone_ = false;
  std::uint64_t startSoonMs_ = 0;
  std::uint64_t startMs_ = 0;
  std::string lastNotYet_;
};

/// The subsystems the start-everything sequence starts; empty members are skipped.
struct StartSequenceSteps {
  std::function<void()> startNetworkServer;  ///< only when enabled
  std::function<void()> startGpsOutputs;     ///< only those configured
  std::function<void()> loadLibraries;       ///< driver libraries and plug-in modules
  std::function<void()> startIpcReadyLua;    ///< the plug-in "ipcReady.lua"
  /// Registers the mouse-rectangle listener; false when there is no PDK.
  std::function<bool()> registerMouseRect;
};

inline constexpr std::string_view kStartingEverything =
    "-------------------- Starting everything now ----------------------";
inline constexpr std::string_view kNoPdkPointer = "### PDK pointer not obtained!";

/// The sequence itself, once StartEverything said startNow: clears the byte at 0x3364, sets
/// the 16-bit value at 0x11D4 to 0xFADE when the ready word was 0 (else 0), then starts the
/// subsystems in order.
void runStartSequence(ipc::OffsetArea& area, const StartSequenceSteps& steps, platform::LogSink& log);

}  // namespace vexlor::host
