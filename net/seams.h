// What the network server asks of the rest of the module, as small interfaces with safe defaults.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexlor::net {

/// System-wide hot keys; the default registers none (the host offers no global keys yet).
class HotKeys {
 public:
  virtual ~HotKeys() = default;
  /// Registers `id` for key + shifts; false when it cannot.
  virtual bool registerKey(int /*id*/, int /*key*/, int /*shifts*/) { return false; }
  virtual void unregisterAll() {}
};

/// The simulator window's title; the default keeps the last text so it can be shown elsewhere.
class TitleBar {
 public:
  virtual ~TitleBar() = default;
  virtual std::string original() { return {}; }
  virtual void set(std::string_view text) { last = text; }
  std::string last;
};

/// Shutting down: closing this machine's simulator and programs, or powering it off. The
/// default does nothing; nothing here ever goes through a shell.
class PowerControl {
 public:
  virtual ~PowerControl() = default;
  virtual void closeStartedPrograms() {}
  virtual void closeSimulator() {}
  virtual void powerOff() {}
  /// Asks windows of a class to close.
  virtual void closeWindows(std::string_view /*windowClass*/) {}
  /// Asks another computer to shut down.
  virtual void shutdownComputer(std::string_view /*name*/) {}
};

/// Where remote button states and extra data from clients go.
class ClientInput {
 public:
  virtual ~ClientInput() = default;
  /// One 32-bit state word per bank, for the client's [ClientNames] number.
  virtual void remoteButtons(int /*clientNumber*/, std::span<const std::uint8_t> /*states*/) {}
  /// Extra data of kind 2 (the remote flight-controls link).
  virtual void remoteLink(std::span<const std::uint8_t> /*data*/) {}
};

/// The module's weather data, for the QNH of a station a client asked the weather interface about.
class WeatherData {
 public:
  virtual ~WeatherData() = default;
  /// The station's QNH, in 1/16 hPa, as an outside weather program has it.
  virtual void stationQnh(std::string_view /*station*/, int /*qnhSixteenths*/) {}
  /// Whether the module logs weather.
  virtual bool logging() { return false; }
};

}  // namespace vexlor::net
