// Local panel variables ("L:" variables): the LVAR row poll, writes, the messages 1290-1293/1300, the listing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/log_sink.h"
#include "sim/controls/log_bits.h"
#include "sim/offsetmap/offset_map.h"
#include "sim/session/seams.h"

namespace vexlor::panelvars {

/// The gauge linkage's local-variable functions. Ids are 0-65535; lookups of unknown names
/// give a negative id.
class PanelAccess {
 public:
  virtual ~PanelAccess() = default;
  virtual int find(const char* name) = 0;
  virtual int registerVar(const char* name) = 0;
  virtual std::optional<double> read(int id) = 0;
  virtual bool write(int id, double value) = 0;
  virtual std::optional<std::string> name(int id) = 0;
};

/// Adapts host::PanelsLink (or anything with its calls) without linking the host library.
template <class Link>
class PanelsLinkAccess final : public PanelAccess {
 public:
  explicit PanelsLinkAccess(const Link& link) : link_(link) {}
  int find(const char* name) override { return link_.findLocalVar(name); }
  int registerVar(const char* name) override { return link_.registerLocalVar(name); }
  std::optional<double> read(int id) override { return link_.readLocalVar(id); }
  bool write(int id, double value) override { return link_.writeLocalVar(id, value); }
  std::optional<std::string> name(int id) override { return link_.localVarName(id); }

 private:
  const Link& link_;
};

/// Message numbers of the server window that reach the panel variables.
inline constexpr std::uint32_t kMsgReadLvar = 1290;
inline constexpr std::uint32_t kMsgWriteLvar = 1291;
inline constexpr std::uint32_t kMsgLvarName = 1292;
inline constexpr std::uint32_t kMsgLvarId = 1293;
inline constexpr std::uint32_t kMsgCreateLvar = 1300;

/// Names are cut to this many characters before they reach the gauge linkage.
inline constexpr std::size_t kMaxNameLength = 255;

/// The caller's buffer of message 1292: the name is copied in (cut, zero-terminated), so no
/// pointer into the host's text ever leaves the user-interface thread.
struct NameBuffer {
  char text[kMaxNameLength + 1] = {};
};

/// The aircraft name block at 0x3C00 of the OffsetArea.
inline constexpr std::uint32_t kAircraftNameOffset = 0x3C00;
inline constexpr std::uint32_t kAircraftNameSize = 256;

/// A panel value as an integer: +0.5 and truncation, NaN gives 0, values past the range give its ends.
std::int64_t panelToInteger(double value, std::uint32_t bytes);

/// Everything here runs on the simulator's user-interface thread; other threads reach it
/// through the server window's messages (onMessage). As the session's PanelSeam it is polled
/// from the frame work.
class PanelVars final : public sim::PanelSeam {
 public:
  PanelVars(PanelAccess* access, sim::OffsetMap& map, platform::LogSink& log, const platform::Clock& clock);

  /// Frame work: polls the LVAR rows when more than 10 ms have passed since the last poll.
  void onFrame();
  /// Polls every LVAR row now (cached ids unless a rescan is due), then clears the rescan flag.
  /// A row whose variable was not found is looked up on every poll for 2 s after a rescan
  /// (the start, an aircraft change), then again after 1 s and after pauses that double up to 8 s.
  void poll() override;
  /// A client write to an LVAR row: the value as a double to the named variable. False when the
  /// variable is unknown (the write is skipped) or there is no linkage.
  bool writeRow(std::uint32_t index, double value, std::uint32_t offset, bool logIt);

  /// Aircraft loaded: a new name (case-insensitive compare) goes to 0x3C00 of the read image
  /// (via `storeName`), counts a change, is logged and forces a rescan; the listing follows
  /// when LogOptions bit 39 is on.
  using StoreName = void (*)(void* context, const char* text, std::uint32_t size);
  void aircraftLoaded(std::string_view fileName, StoreName storeName, void* context);
  [[nodiscard]] std::uint32_t aircraftChanges() const { return aircraftChanges_; }

  /// Logs every named variable with its value.
  void listing();
  /// The listing control 1114: the aircraft's name, then the listing.
  void listForControl();

  // Typed access (user-interface thread). Names may carry the "L:" prefix.
  std::optional<double> read(std::string_view name);
  bool write(std::string_view name, double value);
  std::optional<std::string> nameOf(int id);
  int idOf(std::string_view name);
  bool create(std::string_view name, double value);

  /// The server window's messages 1290-1293 and 1300. wParam/lParam as documented there: 1290,
  /// 1291, 1300 (const char* name, double*); 1292 (NameBuffer*, id); 1293 (const char* name,
  /// std::int32_t*). Returns 1 when served, 0 otherwise (unknown name, closing, bad pointers).
  std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

  void setClosing(bool closing) { closing_ = closing; }
  void requestRescan() { rescan_ = true; }

 private:
  /// The name without "L:" and cut to 255 characters, zero-terminated in `out`.
  static const char* bare(std::string_view name, std::array<char, kMaxNameLength + 1>& out);
  int lookup(std::string_view name);

  PanelAccess* access_;
  sim::OffsetMap& map_;
  platform::LogSink& log_;
  const platform::Clock& clock_;
  struct PolledRow {
    std::uint32_t index;
    std::uint64_t retryAtMs;
    std::uint64_t backoffMs;
  };
  std::vector<PolledRow> polled_;
  bool rowsFound_ = false;
  std::uint64_t lastRescanMs_ = 0;
  std::uint64_t lastPollMs_ = 0;
  bool rescan_ = true;
  bool closing_ = false;
  std::array<char, kAircraftNameSize> aircraft_{};
  std::uint32_t aircraftChanges_ = 0;
};

}  // namespace vexlor::panelvars
