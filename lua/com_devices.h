// `PortDevice` and the device list behind `com`: serial and HID devices, their threads and queues.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/byte_queue.h"
#include "lua/handle_table.h"
#include "lua/hid_descriptor.h"
#include "platform/hid.h"
#include "platform/serial_port.h"
#include "platform/thread.h"

namespace vexlor::lua {

class EventHub;

/// Sources of queued records, for the VRI log line.
enum class RecordSource { Plugin = 0, ModuleInit = 1, Device = 2, Driver = 3 };

/// One open serial or HID device. Held by shared pointers: the list, the handle table, its own
/// threads and any call in progress each keep it alive, so a close never frees one in use.
struct PortDevice {
  std::string name;               ///< as given to open (the device path for HID)
  const void* owner = nullptr;    ///< the opening plug-in's context; null for the module's own ports
  std::atomic<bool> shared{false};
  std::atomic<int> state{-1};     ///< -1 starting, 0 running, 1 stopping

  std::unique_ptr<platform::SerialPort> serial;
  std::unique_ptr<platform::HidDevice> hidWrite;  ///< writes, feature and input-report requests
  std::unique_ptr<platform::HidDevice> hidRead;
  std::mutex ioLock;  ///< hidWrite is used by the write thread and the plug-in

  std::mutex lock;  ///< the queues
  ByteQueue input, output, copy;
  std::size_t writeChunk = 512;

  std::optional<HidCaps> caps;
  std::uint16_t inputReportLength = 0, featureReportLength = 0, outputReportLength = 0;
  int reportId = 1;
  std::uint16_t vendor = 0, product = 0, version = 0;
  std::string manufacturer, productName, serialNumber;
  std::atomic<int> lastReadError{0}, lastWriteError{0};
  std::atomic<std::uint8_t> connection{0};  ///< 1 connected, 3 back (unread), 2 removed (unread), 0 removed

  std::unique_ptr<platform::Thread> readThread, writeThread;

  bool isHid() const { return hidRead != nullptr || caps.has_value(); }
};

struct ComSettings {
  std::uint32_t readLoopMs = 20;  ///< [General] ComReadLoopTime
  std::uint64_t drainMs = 250;    ///< how long a close lets queued output go out
};

/// The device list and every operation on it. All members may be called from any thread.
class ComDevices {
 public:
  struct Deps {
    HandleTable* handles = nullptr;  ///< required
    EventHub* events = nullptr;      ///< may be null (no events)
    platform::HidSystem* hid = nullptr;  ///< null: no HID devices
    platform::LogSink* log = &platform::noLog();  ///< never null
    /// Starts a device thread (named); default: platform::startThread.
    std::function<std::unique_ptr<platform::Thread>(const std::string&, std::function<void(const platform::StopToken&)>)> startThread;
  };

  ComDevices(Deps deps, ComSettings settings);
  ~ComDevices();  ///< closes every device
  ComDevices(const ComDevices&) = delete;
  ComDevices& operator=(const ComDevices&) = delete;

  /// `com.open`: the handle, or 0. A name already open without an owner is shared.
  int openSerial(std::string_view name, std::uint32_t baud, int handshake, const void* owner);
  /// The module's own serial support: a device without owner; null on failure.
  std::shared_ptr<PortDevice> openSerialUnowned(std::string_view name, std::uint32_t baud);

  struct HidQuery {
    bool byText = false;
    std::uint16_t vendor = 0, product = 0;
    std::string manufacturer, productText;
    int index = 0;
    int reportId = 1;
  };
  struct HidOpened {
    int handle = 0;
    std::uint16_t inputLength = 0, featureLength = 0, outputLength = 0;
    std::string currentReport;  ///< empty when none was fetched (or its first byte was 0)
  };
  /// `com.openhid`.
  HidOpened openHid(const HidQuery& query, const void* owner);

  /// The device under `handle`, held for the caller; null for no open device.
  std::shared_ptr<PortDevice> device(int handle) const;

  /// Queues a record (cut or padded to `length`, or to the output report length); returns the
  /// length accepted, 0 when it does not fit.
  std::size_t queueWrite(PortDevice& d, std::string_view data, std::size_t length, RecordSource source);
  /// Reads by the reading rules from the input queue (or the copy queue of a shared device
  /// without owner); `out` has room for 1024 bytes.
  std::size_t read(PortDevice& d, ReadLimits limits, std::uint8_t* out);
  std::size_t waiting(PortDevice& d);
  struct LastRecord {
    std::size_t length = 0;
    std::size_t dropped = 0;
  };
  /// `com.readlast` into `out` (1024 bytes).
  LastRecord readLast(PortDevice& d, int recordSize, std::uint8_t* out);
  /// Appends an 8-byte record to a shared device's copy queue.
  void appendCopy(PortDevice& d, std::span<const std::uint8_t, 8> record);
  /// `com.connected`: the state, keeping only bit 0 afterwards.
  int connected(PortDevice& d);

  /// `com.close`: acts on owned devices only; the handle is released in every case.
  void close(int handle);
  void closeOwnedBy(const void* owner);
  void closeAll();
  /// A device node arrived or left.
  void deviceChange(std::string_view path, bool arrived);

  HandleTable& handles() { return *deps_.handles; }
  platform::HidSystem* hid() { return deps_.hid; }
  std::uint64_t logOptions() const { return deps_.log->options(); }
  void log(std::string_view line) const { deps_.log->line(line); }
  std::size_t openCount() const;

 private:
  std::shared_ptr<PortDevice> openSerialDevice(std::string_view name, std::uint32_t baud, int handshake, const void* owner);
  void start(const std::shared_ptr<PortDevice>& d, bool hid);
  void stopAndFree(const std::shared_ptr<PortDevice>& d);
  void readLoop(const std::shared_ptr<PortDevice>& d, const platform::StopToken& stop);
  void writeLoop(const std::shared_ptr<PortDevice>& d, const platform::StopToken& stop);
  void notifyInput(PortDevice& d, std::size_t waiting);
  void logRead(const std::uint8_t* bytes, std::size_t n) const;

  Deps deps_;
  ComSettings settings_;
  mutable std::mutex listLock_;
  std::vector<std::shared_ptr<PortDevice>> list_;  ///< newest first
};

/// LogOptions bits of the device libraries.
inline constexpr std::uint64_t kLogVri = 1ull << 6;
inline constexpr std::uint64_t kLogSerialReads = 1ull << 10;
inline constexpr std::uint64_t kLogHidErrors = 1ull << 13;

}  // namespace vexlor::lua
