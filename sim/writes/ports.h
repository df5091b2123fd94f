// What the offset write path reaches outside itself: the area, the session, controls and other subsystems.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"
#include "sim/link/sim_link.h"

namespace vexlor::writes {

/// The OffsetArea as the write path uses it. Every range lies inside the 64 KB area (asserted
/// by implementations); none of these touch the side buffer except loadSide.
class WriteArea {
 public:
  virtual ~WriteArea() = default;
  virtual void loadRead(std::uint32_t offset, void* to, std::uint32_t size) const = 0;
  virtual void storeRead(std::uint32_t offset, const void* from, std::uint32_t size) = 0;
  virtual void loadWrite(std::uint32_t offset, void* to, std::uint32_t size) const = 0;
  virtual void storeWrite(std::uint32_t offset, const void* from, std::uint32_t size) = 0;
  virtual void copyWriteToRead(std::uint32_t offset, std::uint32_t size) = 0;
  virtual void copyReadToWrite(std::uint32_t offset, std::uint32_t size) = 0;
  /// Bytes of the 128-byte side buffer (offsets 0x0D70-0x0DEF as written there).
  virtual void loadSide(std::uint32_t index, void* to, std::uint32_t size) const = 0;
  /// The module's own write (tag 0xFADE): lands in the write image and comes back through the
  /// hook with internal set; `forced` passes the rows' permission test.
  virtual void writeInternal(std::uint32_t offset, const void* from, std::uint32_t size, bool forced) = 0;
};

/// The simulator session as the write path needs it.
class WriteSession {
 public:
  virtual ~WriteSession() = default;
  /// True once the user aircraft is known; writes are dropped before.
  virtual bool writesAccepted() const = 0;
  /// SetDataOnSimObject, tagged, one item, to the user aircraft; the send id or 0.
  virtual std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) = 0;
  /// The connection for the other calls (flights, position, camera, client data); null when closed.
  virtual sim::SimLink* link() = 0;
  virtual sim::Handle handle() const = 0;
  virtual std::uint32_t userObject() const = 0;
  /// Asks the simulator for the "FlightPlan" state (after a plan load).
  virtual void requestFlightPlanState() = 0;
};

/// How a control goes out.
enum class Priority {
  Normal,
  Axis,        ///< with the axis priority flag
  SimOnly,     ///< axis flag -2: one group, through the simulator link only
};

/// The control path of the controls library.
class WriteControls {
 public:
  virtual ~WriteControls() = default;
  virtual void send(std::uint32_t control, std::int32_t parameter, Priority priority) = 0;
  /// Carried out later on the user-interface thread ("posted through the server window").
  virtual void post(std::uint32_t control, std::int32_t parameter) = 0;
  /// The send-control offset 0x3110: executor for numbers up to 65536, otherwise sent; with the
  /// hardware driver flag only numbers above 65536, as a calibration-only event.
  virtual void sendControlOffset(std::uint32_t control, std::int32_t parameter, bool hardwareDriver) = 0;
};

/// Facilities of other subsystems that some offsets hand their writes to. Every default does
/// nothing, so the module wires them one at a time; the report lists each as a seam.
class WriteServices {
 public:
  virtual ~WriteServices() = default;
  /// Client-axis handling of the input subsystem (calibration of client-written axes, reverse blocking),
  /// given each piece before its row acts; it may adjust the bytes in the write image.
  virtual void clientAxes(std::uint32_t offset, std::uint32_t size) { (void)offset, (void)size; }
  /// Helicopter trims 0x0BBE / 0x0C06: `ChangeHeloTrim`.
  virtual void heloTrim(bool aileron, std::int16_t value) { (void)aileron, (void)value; }
  /// Client axis disconnection bytes 0x3109-0x310B.
  virtual void clientAxisDisconnect(std::uint32_t offset, std::uint8_t value) { (void)offset, (void)value; }
  /// Lua offset-event watchers of the plug-in host.
  virtual bool hasOffsetWatchers() { return false; }
  virtual void runOffsetWatchers() {}
  /// Keyboard input 0x3200: type 256 down / 257 up.
  virtual void keyboard(std::uint32_t type, std::uint32_t virtualKey, std::uint32_t scanCode) {
    (void)type, (void)virtualKey, (void)scanCode;
  }
  /// A changed client hot-key table (0x3210-0x32EF): the key handling reloads it.
  virtual void hotkeysChanged() {}
  /// Hot-key menu entry 0x2FE0: entry number and the menu text.
  virtual void hotkeyMenu(std::uint32_t entry, std::string_view text) { (void)entry, (void)text; }
  /// The command buffer 0x0D70: a macro or plug-in command with its parameter.
  virtual void runCommand(std::string_view command, std::int32_t parameter) { (void)command, (void)parameter; }
  /// LogOptions written at 0x3400 (the log library decides and logs).
  virtual void logOptionsWritten(std::span<const std::uint8_t> bytes) { (void)bytes; }
  /// Sound request 0x4200: the 256 bytes; the facility fills the status (first 8 bytes) in `request`.
  virtual void sound(std::span<std::uint8_t, 256> request) { (void)request; }
  /// Show-text message 1284 (0x32FA with which 0, 0x8480 with which 1).
  virtual bool textDisplayAvailable() { return false; }
  virtual void showText(std::uint16_t word, int which) { (void)word, (void)which; }
  /// One line of the plug-in display (0x9BFC): line -32..32, one-line form, time argument.
  virtual void lineDisplay(std::string_view text, int line, bool oneLine, std::int16_t time) {
    (void)text, (void)line, (void)oneLine, (void)time;
  }
  /// Virtual buttons: 0x29F0 (joystick 64-72, button, op) and 0x3340-0x3363 (all of them).
  virtual void virtualButton(std::uint32_t joystick, std::uint32_t button, int op) { (void)joystick, (void)button, (void)op; }
  virtual void buttonsChanged() {}
  /// AI traffic (0x28F8-0x290B, 0x1F80-0x1FAF, 0xD000, 0xE069.., 0xF069.., 0x86E0-0x86E6).
  virtual void traffic(std::uint32_t offset, std::uint32_t size) { (void)offset, (void)size; }
  /// Weather (0xB000, 0xC800, 0xCC04, 0x04D2, 0x04D4, 0x0F1C-0x0F8C).
  virtual void weather(std::uint32_t offset, std::uint32_t size) { (void)offset, (void)size; }
  /// Ground friction table: sets one entry and returns its previous value; nullopt when the
  /// entry is out of range or there is no table. `restore` puts the saved table back.
  virtual std::optional<std::uint32_t> setFriction(int group, int surface, int wet, int kind, std::uint32_t value) {
    (void)group, (void)surface, (void)wet, (void)kind, (void)value;
    return std::nullopt;
  }
  virtual void restoreFriction() {}
};

/// Settings the write path consults; the module refreshes them when settings change.
struct WriteSettings {
  int writeAxesDirect = 0;              ///< WriteAxesDirect: > 0 axes as variables, < 0 posted controls
  bool directAxesToCalibs = false;      ///< DirectAxesToCalibs
  bool preventReverseInAir = false;     ///< the option that prevents reverse thrust in the air
  bool fiddleAppAltForPM = false;       ///< FiddleAppAltForPM
  bool fiddleMachForPM = false;         ///< FiddleMachForPM
  bool squawkBox = false;               ///< SquawkBox support
  bool clockSyncRunning = false;        ///< a clock synchronisation is running
  bool clockSyncForced = false;         ///< a synchronisation is forced
  bool hardwareDriver = false;          ///< the hardware driver flag of the linkage table
  bool monitorLogging = false;          ///< the monitor option (LVAR write lines)
};

/// LogOptions bits the write path tests.
namespace logbits {
inline constexpr std::uint64_t kSendKeys = 1ull << 4;
inline constexpr std::uint64_t kSimVars = 1ull << 11;
inline constexpr std::uint64_t kSpecialWrites = 1ull << 27;
inline constexpr std::uint64_t kWriteBack = 1ull << 36;
inline constexpr std::uint64_t kPanelListing = 1ull << 39;
inline constexpr std::uint64_t kClock = 1ull << 61;
inline constexpr std::uint64_t kButtonsKeys = 1ull << 62;
}  // namespace logbits

}  // namespace vexlor::writes
