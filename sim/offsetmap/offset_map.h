// The OffsetMap at run time: receipts into the OffsetArea, conversions for writes, exception tracing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/log_sink.h"
#include "sim/link/sim_types.h"
#include "sim/offsetmap/definitions.h"
#include "sim/offsetmap/mirror_block.h"
#include "sim/offsetmap/offset_entry.h"
#include "sim/offsetmap/offset_table.h"

namespace vexlor::sim {

inline constexpr std::uint32_t kAreaBytes = 0x10000;

/// The images receipts and writes work on: the OffsetArea's read image (what readers see) and
/// write image. The OffsetMap brackets every batch of changes to the read image with
/// beginUpdate/endUpdate, the hook where the area takes its torn-read guard; nothing else of the
/// area is called inside the bracket.
class OffsetTarget {
 public:
  virtual ~OffsetTarget() = default;
  virtual std::span<std::uint8_t, kAreaBytes> readImage() = 0;
  virtual std::span<std::uint8_t, kAreaBytes> writeImage() = 0;
  virtual void beginUpdate() {}
  virtual void endUpdate() {}
};

/// Two plain buffers, for tools.
class BufferTarget final : public OffsetTarget {
 public:
  BufferTarget() : read_(kAreaBytes), write_(kAreaBytes) {}
  std::span<std::uint8_t, kAreaBytes> readImage() override { return std::span<std::uint8_t, kAreaBytes>(read_); }
  std::span<std::uint8_t, kAreaBytes> writeImage() override { return std::span<std::uint8_t, kAreaBytes>(write_); }

 private:
  std::vector<std::uint8_t> read_;
  std::vector<std::uint8_t> write_;
};

/// The last wind the weather subsystem knows, for the wind log lines.
struct KnownWind {
  double direction = 0;
  double speed = 0;
};

/// Seams to the rest of the module. Every default does nothing. Only monitorChange runs inside
/// the area's update bracket (it must not call into the area); the others run after a batch.
class OffsetMapHooks {
 public:
  virtual ~OffsetMapHooks() = default;
  /// The internal write path (WriteOffsets with the module's tag; `forced` passes the row's
  /// permission test). Called after a batch of receipts, never inside the area's update bracket.
  virtual void internalWrite(std::uint32_t offset, std::span<const std::uint8_t> bytes, bool forced) {
    (void)offset, (void)bytes, (void)forced;
  }
  /// The aircraft title changed (the aircraft-change procedure of the session).
  virtual void aircraftChanged(std::string_view title) { (void)title; }
  /// The "airbus" rule: the input subsystem's brake-release threshold becomes 0.
  virtual void zeroBrakeReleaseThreshold() {}
  /// Latitude or longitude arrived in a data message (the weather subsystem waits for it).
  virtual void positionReceived() {}
  /// The offset monitor is given each receipt's offsets; true when the monitor's logging option
  /// is on and one of them is monitored (the receipt is then logged).
  virtual bool monitorChange(std::uint32_t offset, std::uint32_t alsoOffset, std::uint32_t alsoOffset2) {
    (void)offset, (void)alsoOffset, (void)alsoOffset2;
    return false;
  }
  /// The same question for a simulator write of a row.
  virtual bool monitorWantsWriteLog(std::uint32_t offset) { (void)offset; return false; }
  /// True while Lua offset-change watchers exist; then runOffsetWatchers follows every receipt.
  virtual bool hasOffsetWatchers() { return false; }
  virtual void runOffsetWatchers() {}
  virtual KnownWind knownWind() { return {}; }
};

/// Settings the OffsetMap consults; the module updates them when its settings change.
struct OffsetMapSettings {
  std::uint64_t logOptions = 0;
  double magicBattery = 0;                   ///< MagicBattery
  bool reversedElevatorTrim = false;         ///< profile value, else the general one
  bool profileGivesBrakeReleaseThreshold = false;
  bool writeAxesDirect = false;              ///< WriteAxesDirect above 0
};

/// LogOptions bits the OffsetMap tests.
namespace log_bits {
inline constexpr std::uint64_t kExceptions = 1ull << 4;
inline constexpr std::uint64_t kSimConnect = 1ull << 14;
inline constexpr std::uint64_t kWriteBack = 1ull << 36;
inline constexpr std::uint64_t kWriteStatus = 1ull << 40;
inline constexpr std::uint64_t kNoPayloadStations = 1ull << 45;
}  // namespace log_bits

enum class ReceiptSource { SimConnect, PanelPoll };

/// Outcome of one tagged data block.
struct BlockResult {
  std::uint32_t stored = 0;   ///< items handed to Receipt
  bool complete = true;       ///< false when a bad item ended the block early
};

/// The simulator side of a write: SetDataOnSimObject for the user aircraft (tagged, one item)
/// and the control sender. Implemented over the session by the write path.
class SimWriter {
 public:
  virtual ~SimWriter() = default;
  /// Sends one datum of `datumId` in definition `defineId`; returns the send id (0 when the call failed).
  virtual std::uint32_t setData(std::uint32_t defineId, std::uint32_t datumId, std::span<const std::uint8_t> datum) = 0;
  virtual void sendControl(std::uint32_t control, std::int32_t parameter) = 0;
};

/// What convert-for-write decided for a row.
enum class WriteVerdict {
  NotPermitted,   ///< fails the permission test: the piece takes the non-variable path
  NoConversion,   ///< the act has no write side: special handlers only, bytes not copied
  Datum,          ///< one datum to send
  Bits,           ///< one FLOAT32 datum per changed bit row
  Spoiler,        ///< controls instead of the variable (spoiler handle disarm)
};

struct BitSend {
  std::uint32_t row = 0;
  float value = 0;
};

struct ControlSend {
  std::uint32_t control = 0;
  std::int32_t parameter = 0;
};

inline constexpr std::uint32_t kMaxDatumBytes = 260;

struct WritePlan {
  WriteVerdict verdict = WriteVerdict::NotPermitted;
  std::uint32_t row = 0;                     ///< the row whose datum is sent (ADF partners name the main row)
  std::uint32_t defineId = 0;
  std::uint32_t datumSize = 0;
  std::array<std::uint8_t, kMaxDatumBytes> datum{};
  std::array<BitSend, 16> bits{};
  std::uint32_t bitCount = 0;
  std::array<ControlSend, 2> controls{};
  std::uint32_t controlCount = 0;
  /// Bytes to copy from the write image into the read image once sent (bit rows without NOCOPY).
  std::uint32_t copyOffset = 0;
  std::uint32_t copySize = 0;
};

/// Result of tracing a simulator exception to a row.
struct ExceptionTrace {
  bool matched = false;
  std::uint32_t row = 0;
  const char* direction = "";   ///< "read" or "write"
  const char* call = "";        ///< "AddData" or "SetData"
  std::int32_t dropFromDefinition = 0;  ///< definition whose item count falls by one (0 = none)
  bool log = false;             ///< hand `text` to the exception logger
  std::string text;             ///< "%s %s for \"%s\""
};

/// The run-time OffsetMap: a mutable copy of the row table plus everything the conversions
/// remember. All calls except mirrors() come from the simulator's user-interface thread.
/// About 130 KB (the write-position index): keep it on the heap.
class OffsetMap {
 public:
  OffsetMap(OffsetTarget& target, OffsetMapHooks& hooks, platform::LogSink& log, const platform::Clock& clock);
  OffsetMap(const OffsetMap&) = delete;
  OffsetMap& operator=(const OffsetMap&) = delete;

  void setSettings(const OffsetMapSettings& settings) { settings_ = settings; }
  [[nodiscard]] const OffsetMapSettings& settings() const { return settings_; }

  // --- Rows -----------------------------------------------------------------------------
  [[nodiscard]] std::span<const OffsetEntry> rows() const { return rows_; }
  [[nodiscard]] const OffsetEntry& row(std::uint32_t index) const { return rows_[index]; }
  /// Run-time fields the session and write path fill (request ids, LOGROW, panel index, overrides).
  [[nodiscard]] OffsetEntry& mutableRow(std::uint32_t index) { return rows_[index]; }
  [[nodiscard]] RowForWrite rowForWrite(std::uint32_t position) const { return index_.rowForWrite(position); }

  // --- Definitions ----------------------------------------------------------------------
  /// Rows the session requests: a definition, neither NOREQUEST nor LVAR (and, when LogOptions
  /// bit 45 is on, not a payload station).
  [[nodiscard]] bool isRequested(std::uint32_t index) const;
  /// Rows the session adds to their definition: the requested rows, plus writable NOREQUEST
  /// rows, which must exist in a definition for their writes to reach the simulator. A
  /// definition that holds only such rows is defined but never requested.
  [[nodiscard]] bool isDefined(std::uint32_t index) const;
  /// Rows the panel poll reads and writes through the gauge linkage (LVAR).
  [[nodiscard]] bool isPanelVariable(std::uint32_t index) const;
  /// True when at least one row of the definition is requested.
  [[nodiscard]] bool definitionRequested(std::int32_t definitionId) const;
  [[nodiscard]] Period period(std::int32_t definitionId) const;
  void setPeriod(std::int32_t definitionId, Period period);

  // --- Receipt ----------------------------------------------------------------------------
  /// Walks one tagged data message of `definitionId`: each item is a 32-bit datum id and the
  /// datum. An item whose id is not 1-1233, whose row belongs to another definition, or whose
  /// datum passes the end ends the block with one log line. POSITION rows keep the mask at
  /// 0x0584 and the time at 0x0588.
  BlockResult receiveTagged(std::int32_t definitionId, std::span<const std::uint8_t> items);
  /// Receipt of one datum for a row (the panel poll). `datum` must hold the
  /// definition's datum size; a shorter one is refused (false).
  [[nodiscard]] bool storeReceived(std::uint32_t index, std::span<const std::uint8_t> datum, ReceiptSource source);

  /// Mirror values, from any thread.
  [[nodiscard]] MirrorSnapshot mirrors() const { return mirrors_.snapshot(); }
  /// Mirror slot of the row at `offset` with a mirror, or -1.
  [[nodiscard]] int mirrorSlot(std::uint32_t offset) const;

  // Values remembered by the post-processing, for other subsystems.
  [[nodiscard]] double groundElevationMetres() const { return groundElevation_; }
  [[nodiscard]] std::uint16_t held0822() const { return held0822_; }
  [[nodiscard]] int flapDetents() const { return flapDetents_; }
  [[nodiscard]] bool dmePresent(int nav) const { return nav == 1 ? dmePresent_[0] : dmePresent_[1]; }

  // --- Writing ----------------------------------------------------------------------------
  /// The permission test: forced, or WROK (WRTOK with WriteAxesDirect), SETTABLE, and neither
  /// READONLY nor WRITEFAILED.
  [[nodiscard]] bool writePermitted(std::uint32_t index, bool forced) const;
  /// Convert for write: the datum (or bit data, or controls) for the row's bytes in the write
  /// image. Reads the images; changes nothing.
  [[nodiscard]] WritePlan convertForWrite(std::uint32_t index, bool forced) const;
  /// Carries out a plan: sends it, records the send ids, logs "SimWrite[...]" lines, copies
  /// bit-row bytes. Returns false when the plan sends nothing (the caller takes the
  /// non-variable path).
  bool carryOut(const WritePlan& plan, SimWriter& writer);

  // --- Failures and reports ---------------------------------------------------------------
  /// Traces a simulator exception's send id to a row and applies WRITEFAILED / KEEPWRITE.
  [[nodiscard]] ExceptionTrace traceException(std::uint32_t sendId);
  /// The module-stop report lines (RX counts, writes, never received).
  void stopReport();

  /// The receipt log text for a row and datum (without the time prefix).
  [[nodiscard]] std::string receiptText(std::uint32_t index, std::span<const std::uint8_t> datum,
                                        ReceiptSource source) const;
  /// The "SimWrite[...]" text for a datum sent for a row.
  [[nodiscard]] std::string simWriteText(std::uint32_t index, std::span<const std::uint8_t> datum) const;

 private:
  struct PendingWrite {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t dataStart;
    bool forced;
  };

  void beginBatch();
  void endBatch();
  void store(std::uint32_t index, std::span<const std::uint8_t> datum, ReceiptSource source);
  void applyAct(std::uint32_t index, const std::uint8_t* datum, double v, std::int64_t vi);
  bool applyNumber(std::uint32_t index, const std::uint8_t* datum, double v);
  bool applyScaled(std::uint32_t index, double v);
  bool applyPosition(std::uint32_t index, const std::uint8_t* datum, double v);
  bool applyBits(std::uint32_t index, double v);
  bool applyCoded(std::uint32_t index, std::int64_t vi);
  void rawCopyExtras(std::uint32_t index, const std::uint8_t* datum, double v);
  void scaledStoreTail(std::uint32_t index, std::int64_t t, double v);
  void postProcess(std::uint32_t index);
  void recomputeRadials();
  void recomputeEngineSwitch(int engine);
  void logWind(const OffsetEntry& row);
  void queueInternalWrite(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t size, bool forced);
  void flushInternalWrites();

  std::uint8_t* mainTarget(const OffsetEntry& row);
  std::uint8_t* alsoTarget(const OffsetEntry& row, std::uint32_t width);
  std::uint8_t* also2Target(const OffsetEntry& row, std::uint32_t width);
  std::uint8_t* area(std::uint32_t offset, std::uint32_t width);
  void storeInt(std::uint8_t* at, std::uint32_t size, std::int64_t n);

  [[nodiscard]] std::int64_t readW(const OffsetEntry& row, bool& ok) const;
  [[nodiscard]] bool trimReversed() const { return settings_.reversedElevatorTrim; }
  [[nodiscard]] const std::uint8_t* targetRead() const { return target_.readImage().data(); }
  [[nodiscard]] const std::uint8_t* targetWrite() const { return target_.writeImage().data(); }
  void planBits(std::uint32_t head, bool forced, WritePlan& plan) const;

  OffsetTarget& target_;
  OffsetMapHooks& hooks_;
  platform::LogSink& log_;
  const platform::Clock& clock_;
  std::uint64_t startMs_;
  OffsetMapSettings settings_;

  std::vector<OffsetEntry> rows_;
  OffsetIndex index_;
  std::array<Period, kDefinitionCount + 1> periods_{};
  std::array<bool, kDefinitionCount + 1> definitionRequested_{};
  std::vector<bool> countDropped_;              ///< per row: its definition's count fell for it
  std::vector<std::uint32_t> droppedForAddId_;  ///< ... in the definition build of this AddData id
  MirrorBlock mirrors_;
  std::array<std::uint32_t, 2> radialRow_{};
  std::uint32_t lightsRow_ = 0;

  std::uint8_t* read_ = nullptr;
  std::uint8_t* write_ = nullptr;

  // Remembered by the post-processing for the module's lifetime.
  double diffA_ = 0;
  double diffB_ = 0;
  double batteryLast_ = 0;
  double groundElevation_ = 0;
  int torqueCountdown_ = 0;
  std::int32_t spoilerHandle_ = 0;
  std::int32_t spoilerArmed_ = -1;
  std::uint16_t held0822_ = 0;
  std::array<std::uint32_t, 4> comFrequency_{};
  int flapDetents_ = 0;
  std::array<double, 8> exitPrevious_{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
  bool touchdownLatch_ = false;
  std::array<bool, 2> dmePresent_{};
  std::array<char, 256> lastTitle_{};

  bool watchersDue_ = false;
  bool titleChanged_ = false;
  bool airbusSeen_ = false;
  std::vector<PendingWrite> pending_;
  std::vector<std::uint8_t> pendingBytes_;
};

}  // namespace vexlor::sim
