// The message display: the one path by which texts from clients, plug-ins and the offset monitor reach
// the simulator's screen, with the user's filters, suppression at close and the message windows' placements.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ipc/offset_area.h"
#include "log/display_mirror.h"
#include "log/display_ports.h"
#include "platform/log_sink.h"
#include "log/message_filters.h"
#include "platform/clock.h"

namespace vexlor::log {

/// [General] settings of the display; all default to No.
struct DisplaySettings {
  bool noMessageWindows = false;    ///< NoMessageWindows: every text becomes a print line
  bool whiteMessages = false;       ///< WhiteMessages: bit 0 of 0x3302 set at start
  bool suppressSingleline = false;  ///< SuppressSingleline
  bool suppressMultilineFS = false; ///< SuppressMultilineFS
  bool restoreSimcWindows = false;  ///< RestoreSimcWindows
};

/// Text types and event ids of the simulator's text call.
namespace text_kind {
inline constexpr std::uint32_t kPrintWhite = 0x101;
inline constexpr std::uint32_t kPrintRed = 0x102;
inline constexpr std::uint32_t kScrollWhite = 1;
inline constexpr std::uint32_t kScrollRed = 2;
inline constexpr std::uint32_t kMessageWindow = 0x300;
inline constexpr std::uint32_t kPrintEvent = 0xFADE7878;
inline constexpr std::uint32_t kWindowEvent = 0xFADE9898;
}  // namespace text_kind

/// Everything runs on the user-interface thread; nothing here locks.
class MessageDisplay {
 public:
  /// Display time meaning "until replaced".
  static constexpr std::int32_t kUntilReplaced = 0x7FFFFFFF;
  static constexpr std::size_t kTextMax = 1023;
  static constexpr std::size_t kMultiLineMax = 8190;
  static constexpr std::uint64_t kSuppressionMs = 20000;
  static constexpr std::uint64_t kSettleMs = 500;
  static constexpr std::array<std::string_view, 3> kMessageWindowTitles{"Message Window", "SimConnect Message Window",
                                                                        "SimConnectWindow"};

  struct Deps {
    ipc::OffsetArea& area;
    TextOut& out;
    const platform::Clock& clock;
    platform::LogSink& log;
    SimWindows* windows = nullptr;    ///< null: no placements
    SettingsStore* store = nullptr;   ///< null: placements are not remembered
    /// The mouse-macro maker's display is active (texts are not shown meanwhile).
    std::function<bool()> macroMakerActive;
    /// Tells the network server that the display was cleared.
    std::function<void()> displayCleared;
    /// The copy of 0x3380-0x33FF network clients read while a plug-in's text shows; null: none.
    DisplayMirror* mirror = nullptr;
  };

  MessageDisplay(Deps deps, DisplaySettings settings = {}, MessageFilters filters = {});

  /// Applies the settings; with `WhiteMessages` sets bit 0 of the word at 0x3302.
  void configure(DisplaySettings settings, MessageFilters filters);
  const MessageFilters& filters() const { return filters_; }
  const DisplaySettings& settings() const { return settings_; }

  /// The common end of every request. `text` null means none; `ticks` are 55 ms ticks
  /// (kUntilReplaced, or negative for a scrolling line); `readiness` 0 do not show, 1 show,
  /// -1 show only when the simulator is ready.
  void showText(const std::string_view* text, std::int32_t ticks, bool white, int readiness, bool multiLine);

  /// Messages 1284 and 1286: source 0 (the text at 0x3380), 1 (at 0x8400) or 2 (`pluginText`),
  /// with the signed control word or time.
  void showFromSource(int source, std::int32_t word, std::string_view pluginText = {});

  /// Message 1288: lParam 1 puts the normal display back; otherwise `text` is shown until replaced.
  void askText(std::string_view text, std::int64_t lParam);

  /// Clears what is shown; with `suppress` nothing is shown afterwards until the suppression ends.
  /// Returns the previous suppression state.
  bool clear(bool suppress);

  /// The simulator is closing: a clear with suppression, bit 3 of 0x330C set, the time noted.
  void simulatorClosing();

  /// The 55 ms tick: the end of the suppression 20 s after closing, and delayed window restores.
  void tick();

  /// Message windows: saves the placements of the three message windows.
  void savePlacements();
  /// A hooked simulator window was created, shown, moved or resized.
  void windowNotice(std::uint64_t window, bool docked);
  /// Puts a message window back where the user placed it (with RestoreSimcWindows).
  void restorePlacement(std::uint64_t window, bool docked);

  bool suppressed() const { return suppressed_; }
  bool textOnDisplay() const { return onDisplay_; }
  /// The normalised display text last handled.
  const std::string& displayText() const { return text_; }

 private:
  struct WindowSlot {
    int mode = -1;  // -1 unknown, 0 windowed, 1 full screen
    bool changeMarked = false;
    std::uint64_t delayedRestoreMs = 0;
    std::uint64_t settleUntilMs = 0;
  };

  bool simulatorReady() const;
  void sendEmptyConfigured();
  void tellCleared();
  int slotOf(std::string_view title) const;
  std::uint32_t textBase(int source) const { return source == 0 ? DisplayMirror::kFirst : 0x8400u; }

  Deps deps_;
  DisplaySettings settings_;
  MessageFilters filters_;
  std::string text_;
  std::string multiLine_;
  bool onDisplay_ = false;
  bool suppressed_ = false;
  std::uint64_t suppressedAtMs_ = 0;
  std::array<WindowSlot, 3> slots_{};
};

/// CR LF pairs become one LF and lone CRs an LF; the result is cut to `max` characters.
std::string normaliseText(std::string_view text, std::size_t max);
/// At most two characters whose first and third bytes (0 past the end) are blanks or control characters.
bool countsAsEmpty(std::string_view text);

}  // namespace vexlor::log
