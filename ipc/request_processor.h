// The FS6IPC request walk: ProcessRequest over a client's named mapping and ProcessRequest64 over a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "ipc/deferred_queue.h"
#include "ipc/offset_area.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

namespace vexlor::ipc {

/// Record ids of a request list.
inline constexpr std::uint32_t kRecordEnd = 0;
inline constexpr std::uint32_t kRecordRead32 = 1;
inline constexpr std::uint32_t kRecordWrite = 2;
inline constexpr std::uint32_t kRecordRead64 = 4;
inline constexpr std::uint32_t kReadHeader32 = 16;
inline constexpr std::uint32_t kReadHeader64 = 20;
inline constexpr std::uint32_t kWriteHeader = 12;

/// How an offset field F of a record is served.
enum class FieldKind { Plain, Extended };
struct DecodedField {
  FieldKind kind;
  std::uint32_t offset;  ///< for Plain: the offset to access (may lie above 0xFFFF and be refused)
};
/// Inline: the walk decodes every record's field.
[[nodiscard]] inline DecodedField decodeOffsetField(std::uint32_t field) {
  const bool bit23 = (field & 0x800000u) != 0;
  if (bit23 && (field & 0x0F0000u) != 0) return {FieldKind::Plain, field & 0xFFFFFu};
  if ((field & 0xFF0000u) != 0) return {FieldKind::Extended, field};
  return {FieldKind::Plain, field};
}

/// The client's process id taken from a mapping name ("...IPC:<hex>[:...]"); 0 without "IPC:".
[[nodiscard]] std::uint32_t parseClientId(std::string_view mappingName);

/// Serves extended requests (offset field bits 16-23) of the older weather interface.
class ExtendedRequestHandler {
 public:
  virtual ~ExtendedRequestHandler() = default;
  /// Fills (or leaves) the data area of an extended read.
  virtual void read(std::uint32_t field, std::uint32_t size, std::uint8_t* data) = 0;
  virtual void write(std::uint32_t field, std::uint32_t size, const std::uint8_t* data) = 0;
};

/// Global atom names, as the request sender added them.
class AtomNames {
 public:
  virtual ~AtomNames() = default;
  /// Copies the atom's name (no terminator) into buffer; returns its length, 0 when unknown.
  virtual std::size_t atomName(std::uint16_t atom, char* buffer, std::size_t capacity) = 0;
};

/// A client's mapping opened for one request.
struct MappedView {
  enum class Status { Ok, OpenFailed, ViewFailed };
  Status status = Status::OpenFailed;
  int error = 0;  ///< system error number for OpenFailed
  std::uint8_t* data = nullptr;
  std::size_t size = 0;  ///< the mapping's real size; the walk never passes it
};

/// Opens client mappings by name (the request server keeps them cached).
class MappingSource {
 public:
  virtual ~MappingSource() = default;
  virtual MappedView map(std::string_view name) = 0;
  /// Called once the walk is done with the view.
  virtual void unmap(const MappedView& view) = 0;
};

/// Fixed log texts of the walk.
inline constexpr std::string_view kErrZeroAtom = "IPC ERROR: zero Atom Id";
inline constexpr std::string_view kErrAtomUnknown = "IPC ERROR: Atom Id not recognised";
inline constexpr std::string_view kErrOffsetTooHigh = "IPC ERROR: Offset >= 65534";
inline constexpr const char* kErrOpenMappingFormat = "IPC ERROR: Cannot OpenFileMapping (Error=%d)";
inline constexpr std::string_view kErrNoView = "IPC ERROR: Can't get view of Mapped File";
inline constexpr std::string_view kErrUnrecognised = "IPC ERROR: Unrecognised FS6IPC request";
inline constexpr std::string_view kErrPastEnd = "IPC ERROR: Request runs past the end of the mapping";
inline constexpr std::string_view kErrTooLong = "IPC ERROR: Request list too long, the rest refused";
inline constexpr std::string_view kErrQueueFull = "IPC ERROR: Deferred write queue full, write refused";

/// Bounds on one request, so no client holds the user-interface thread: records walked, and
/// milliseconds spent (looked at every kRecordsBetweenClockChecks records).
inline constexpr std::uint32_t kMaxRecordsPerRequest = 65536;
inline constexpr std::uint64_t kMaxRequestMs = 200;
inline constexpr std::uint32_t kRecordsBetweenClockChecks = 256;
inline constexpr std::string_view kProcessRequestEntered = "ProcessRequest Entered ...";
inline constexpr std::string_view kProcessRequestExited = "ProcessRequest Exited ...";
inline constexpr std::string_view kProcessRequest64Entered = "ProcessRequest64 Entered ...";
inline constexpr std::string_view kProcessRequest64Exited = "ProcessRequest64 Exited ...";
inline constexpr const char* kSlowRequestFormat = "### IPC Message processed in %dmSecs ###";

/// Everything the walk uses, passed in by the module.
struct RequestProcessorDeps {
  OffsetArea& area;
  platform::Clock& clock;
  DeferredWriteQueue& deferred;
  AtomNames* atoms = nullptr;                 ///< needed by ProcessRequest
  MappingSource* mappings = nullptr;          ///< needed by ProcessRequest
  ExtendedRequestHandler* extended = nullptr; ///< null: extended reads leave data, writes vanish
  platform::LogSink* log = nullptr;           ///< null: no log; lines are decided by the area's LogOptions
  std::function<void()> readyCheck;           ///< the ready-state check, not forced (may be empty)
};

/// The request walk. Runs on the user-interface thread only; walks never overlap.
class RequestProcessor {
 public:
  explicit RequestProcessor(RequestProcessorDeps deps) : deps_(std::move(deps)) {}

  /// Serves the list in the mapping named by `atom`, starting `startOffset` bytes in.
  /// Returns 1, or 0 on any error of opening, an unrecognised record id, or a list that runs
  /// past the end of the mapping (records before the fault stay applied).
  [[nodiscard]] int ProcessRequest(std::uint32_t atom, std::uint64_t startOffset, std::uint32_t sourceTag);

  /// ProcessRequest over a mapping the requesting connection attached once: no atom, no open.
  /// `sealed`: the object cannot shrink, so its bytes are used in place without guarded copies.
  [[nodiscard]] int ProcessAttached(std::uint8_t* view, std::size_t size, bool sealed, std::uint32_t clientId,
                                    std::uint64_t startOffset, std::uint32_t sourceTag);

  /// Serves a list in the caller's own memory of `length` bytes: mode 0 starts at buffer,
  /// mode -1 eight bytes in. Every read uses the 64-bit form. 0 when the list passes `length`.
  [[nodiscard]] int ProcessRequest64(std::uint8_t* buffer, std::size_t length, int mode);

  /// Frame hook of the simulator link: true when the queue should be released now (delay 0),
  /// false when it must wait `releaseDelayMs()` (or is empty).
  [[nodiscard]] bool deferredPending() const { return !deps_.deferred.empty(); }
  [[nodiscard]] std::uint32_t releaseDelayMs() const;
  /// Applies every deferred write in order (tag 0xDEAF).
  std::size_t releaseDeferred() { return deps_.deferred.drain(deps_.area); }

 private:
  /// `startMs`: when the request began; the walk's time bound counts from it.
  int walk(std::uint8_t* view, std::size_t size, std::uint64_t start, std::uint32_t tag, bool fromIpc,
           bool allReads64, bool foreign, std::uint64_t startMs);
  void serveWrite(std::uint32_t field, std::uint32_t size, const std::uint8_t* data, std::uint32_t tag,
                  bool fromIpc);
  void serveRead(std::uint32_t field, std::uint32_t size, std::uint8_t* data, std::uint32_t tag, bool fromIpc);
  /// The steps before every walk; returns the clock reading they used, the request's start.
  std::uint64_t prologue();
  void error(std::string_view text);
  void logOption(std::uint64_t bit, std::string_view text);
  void reportSlow(std::uint64_t startMs);

  /// Serves consecutive read records of plain offsets from a list used in place, from `at` on,
  /// while `records` stays below `limit`; stops before any other record. Returns where it stopped.
  std::uint64_t serveReadsInPlace(std::uint8_t* view, std::size_t size, std::uint64_t at, std::uint32_t tag,
                                  bool fromIpc, bool allReads64, std::uint32_t& records, std::uint32_t limit,
                                  bool& readFlagSet);

  /// Reads a record header from the view; false when the client's object shrank under it.
  bool loadHeader(const std::uint8_t* view, std::uint64_t at, std::uint32_t words, std::uint32_t* out, bool foreign);

  RequestProcessorDeps deps_;
  bool queueFullLogged_ = false;
  /// Record data of a client's mapping is copied through here: the client may shrink its
  /// object while we walk, and the OffsetArea must never fault holding its lock. Anything
  /// longer than the offset space is refused before its data is touched.
  std::unique_ptr<std::uint8_t[]> bounce_ = std::make_unique<std::uint8_t[]>(kBounceSize);
  static constexpr std::uint32_t kBounceSize = 0x10000;
};

}  // namespace vexlor::ipc
