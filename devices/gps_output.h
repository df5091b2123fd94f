// GPS output: up to two outputs (serial ports or the network server), their opening attempts on
// the 55 ms tick, and the "GPSchained" thread that builds and sends the sentences.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "devices/gps_settings.h"
#include "devices/gps_values.h"
#include "platform/clock.h"
#include "platform/log_sink.h"
#include "platform/serial_line.h"
#include "platform/thread.h"

namespace vexlor::ipc {
class OffsetArea;
}

namespace vexlor::devices {

/// Where a network output's text goes: the network server's `ExSendExtraData` with kind 1,
/// which passes it to the clients that announced the "GPSout" capability.
class GpsNetwork {
 public:
  virtual ~GpsNetwork() = default;
  /// Hands `text` over; false when the server refused it.
  virtual bool send(std::string_view text) = 0;
  /// True while the server has not yet taken the previous text.
  virtual bool busy() { return false; }
};

/// The network path while no network server is there: the text goes nowhere.
class NoGpsNetwork final : public GpsNetwork {
 public:
  bool send(std::string_view) override { return true; }
};

struct GpsDeps {
  const ipc::OffsetArea* area = nullptr;  ///< required: the read image the values come from
  const platform::Clock* clock = nullptr;  ///< required
  platform::LogSink* log = &platform::noLog();  ///< never null; LogOptions bit 6 logs each text sent
  /// Starts the output thread (the module's thread-start routine); required for tick().
  std::function<std::unique_ptr<platform::Thread>(const std::string&,
                                                  std::function<void(const platform::StopToken&)>)>
      startThread;
  /// Opens a serial port; empty: platform::openSerialLine.
  std::function<std::unique_ptr<platform::SerialLine>(std::string_view, std::uint32_t)> openSerial;
  /// Null: NoGpsNetwork.
  GpsNetwork* network = nullptr;
};

/// The two outputs and their thread. configure(), tick() and stop() run on the user-interface
/// thread; the sending runs on the output thread, which never blocks on a port: a full port
/// buffer leaves the output pending until the port drains.
class GpsOutput {
 public:
  static constexpr std::uint64_t kOpenRetryMs = 5000;
  static constexpr std::uint64_t kRoundMs = 100;

  explicit GpsOutput(GpsDeps deps);
  ~GpsOutput();
  GpsOutput(const GpsOutput&) = delete;
  GpsOutput& operator=(const GpsOutput&) = delete;

  /// Takes new settings: stops the thread and closes the ports first.
  void configure(const GpsSettings& settings);
  /// The tick's part: while an output is enabled and none is open, tries to open the enabled
  /// outputs (at most every 5 s); once one is open and `linkReady`, starts the thread.
  void tick(std::uint64_t nowMs, bool linkReady);
  /// Stops the thread (cooperatively; it is joined) and closes the ports, purging them and
  /// restoring their line settings.
  void stop();

  /// One round of the thread: computes the values when the interval has come round and the
  /// ready word at 0x3364 is 0, then sends to each output whose interval has passed and that
  /// has nothing pending. The thread calls it every 100 ms.
  void round(std::uint64_t nowMs);

  bool threadRunning() const;
  /// Outputs open now (serial ports open, or the network output).
  int openCount() const;
  std::uint32_t intervalMs() const { return settings_.intervalMs; }

 private:
  struct Output {
    GpsOutputSettings settings;
    std::unique_ptr<platform::SerialLine> port;
    bool open = false;
    std::string pending;  ///< the unsent rest of the last text
    std::uint64_t lastSentMs = 0;
    bool everSent = false;
  };

  void openOutputs();
  void closeOutputs();
  bool stillPending(Output& out);
  void send(Output& out, const std::string& text, std::uint64_t nowMs);

  GpsDeps deps_;
  NoGpsNetwork noNetwork_;
  GpsSettings settings_;
  mutable std::mutex mutex_;  // the outputs, between the thread and the user-interface thread
  std::array<Output, 2> outputs_;
  std::unique_ptr<platform::Thread> thread_;
  std::uint64_t lastAttemptMs_ = 0;
  bool attempted_ = false;
  // Thread side.
  unsigned roundsSinceCompute_ = 0;
  bool computedOnce_ = false;
  bool valuesReady_ = false;
  GpsValues values_;
  GpsClock hundredths_;
};

}  // namespace vexlor::devices
