// Small adapters between the module's lifecycle and the simulator link's seams.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "input/calibration.h"
#include "ipc/offset_area.h"
#include "sim/controls/control_path.h"
#include "platform/log_sink.h"
#include "sim/controls/seams.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/seams.h"
#include "sim/writes/ports.h"

namespace vexlor::host {

/// The OffsetMap's internal writes go through the area's write path with the module's tag.
class MapHooks final : public sim::OffsetMapHooks {
 public:
  explicit MapHooks(ipc::OffsetArea& area) : area_(area) {}
  void internalWrite(std::uint32_t offset, std::span<const std::uint8_t> bytes, bool forced) override {
    (void)area_.writeOwn(offset, static_cast<std::uint32_t>(bytes.size()), bytes.data(), forced ? -1 : 1);
  }
  /// The plug-ins' offset watchers, when the plug-in host runs.
  writes::WriteServices* plugins = nullptr;
  bool hasOffsetWatchers() override { return plugins && plugins->hasOffsetWatchers(); }
  void runOffsetWatchers() override {
    if (plugins) plugins->runOffsetWatchers();
  }

 private:
  ipc::OffsetArea& area_;
};

/// The lifecycle as the session needs it.
class SessionHost final : public sim::HostSeam {
 public:
  struct Hooks {
    std::function<bool()> loadComplete;
    std::function<void()> startEverything;
    std::function<void(std::string_view, std::string_view)> writeGeneral;
    std::function<void(std::string_view, std::string_view)> notice;
  };
  explicit SessionHost(Hooks hooks) : hooks_(std::move(hooks)) {}
  bool loadComplete() override { return hooks_.loadComplete(); }
  void startEverything() override { hooks_.startEverything(); }
  void writeGeneral(std::string_view key, std::string_view value) override { hooks_.writeGeneral(key, value); }
  void notice(std::string_view title, std::string_view text) override { hooks_.notice(title, text); }

 private:
  Hooks hooks_;
};

/// Calibrated values go to the simulator past the module's own masking group, and offset changes
/// through the internal write path.
class CalibrationLink final : public input::CalibrationOutput {
 public:
  explicit CalibrationLink(ipc::OffsetArea& area) : area_(area) {}
  controls::ControlPath* path = nullptr;
  void send(std::uint32_t control, std::int32_t value) override {
    if (path) (void)path->send(control, value, controls::axisflag::kAxis);
  }
  void write(std::uint32_t offset, const void* bytes, std::uint32_t size) override {
    writingOwn = true;
    (void)area_.writeOwn(offset, size, bytes, 1);
    writingOwn = false;
  }
  /// Set while calibration writes a lever itself, so the write is not taken for a client's.
  static inline thread_local bool writingOwn = false;

 private:
  ipc::OffsetArea& area_;
};

/// The calibration's part of the control services: the trims the simulator carried out move the
/// helicopter trim, and the added controls 1140-1142 switch throttle synchronisation.
class CalibrationControlServices final : public controls::ControlServices {
 public:
  explicit CalibrationControlServices(input::Calibration& calibration) : calibration_(calibration) {}
  void trimOrThrottleSeen(std::uint32_t control, std::int32_t parameter) override {
    calibration_.ChangeHeloTrim(control, parameter);
  }
  bool addedControl(std::uint32_t control, std::int32_t) override {
    if (control < 1140 || control > 1142) return false;
    calibration_.SetThrottleSync(static_cast<int>(control - 1140));
    return true;
  }

 private:
  input::Calibration& calibration_;
};

/// The write handlers' services that exist in the module today: the LogOptions word at 0x3400.
class ModuleWriteServices final : public writes::WriteServices {
 public:
  /// Takes the word a client wrote and returns the word the offset must hold afterwards.
  using LogOptionsWrite = std::function<std::uint16_t(std::uint16_t)>;
  using TrafficWrite = std::function<void(std::uint32_t, std::uint32_t)>;
  ModuleWriteServices(ipc::OffsetArea& area, LogOptionsWrite logOptions, TrafficWrite traffic = {})
      : area_(area), logOptions_(std::move(logOptions)), traffic_(std::move(traffic)) {}

  void traffic(std::uint32_t offset, std::uint32_t size) override {
    if (traffic_) traffic_(offset, size);
  }

  /// The plug-in host's part: commands at 0x0D70 and the offset watchers.
  writes::WriteServices* plugins = nullptr;
  void runCommand(std::string_view command, std::int32_t parameter) override {
    if (plugins) plugins->runCommand(command, parameter);
  }
  bool hasOffsetWatchers() override { return plugins && plugins->hasOffsetWatchers(); }
  void sound(std::span<std::uint8_t, 256> request) override {
    if (plugins) plugins->sound(request);
  }
  void runOffsetWatchers() override {
    if (plugins) plugins->runOffsetWatchers();
  }

  void logOptionsWritten(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() < 2 || !logOptions_) return;
    const std::uint16_t written = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    const std::uint16_t kept = logOptions_(written);
    area_.storeRead(kLogOptionsOffset, &kept, sizeof kept);
  }

  /// The calibration's client offsets: axes written by clients, helicopter trims, disconnections.
  input::Calibration* calibration = nullptr;
  std::function<void(std::uint32_t, std::uint32_t)> clientAxesHook;
  void clientAxes(std::uint32_t offset, std::uint32_t size) override {
    if (clientAxesHook) clientAxesHook(offset, size);
  }
  void heloTrim(bool aileron, std::int16_t value) override {
    if (calibration) calibration->setHeloTrim(aileron, value);
  }
  void clientAxisDisconnect(std::uint32_t offset, std::uint8_t value) override {
    // Bit 4 of 0x310A synchronises the levers once, as switching the mode on does.
    if (calibration && offset == 0x310A && (value & 0x10)) calibration->clientSyncRequest();
  }

  /// The message display (0x32FA, 0x8480) and the weather interface, once they exist.
  std::function<void(std::uint16_t, int)> showTextHook;
  std::function<void(std::uint32_t, std::uint32_t)> weatherHook;
  bool textDisplayAvailable() override { return static_cast<bool>(showTextHook); }
  void showText(std::uint16_t word, int which) override {
    if (showTextHook) showTextHook(word, which);
  }
  void weather(std::uint32_t offset, std::uint32_t size) override {
    if (weatherHook) weatherHook(offset, size);
  }

 private:
  static constexpr std::uint32_t kLogOptionsOffset = 0x3400;
  ipc::OffsetArea& area_;
  LogOptionsWrite logOptions_;
  TrafficWrite traffic_;
};

}  // namespace vexlor::host
