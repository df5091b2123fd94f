// The log's read and write trace lines: source labels, the 16-byte hex dump and repeat suppression.
#include "log/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vexlor::log {
namespace {

constexpr const char* kWriteRepeatedFormat = "WRITE repeated %d times";
constexpr const char* kReadRepeatedFormat = "READ  repeated %d times";
constexpr std::size_t kTraceRow = 16;
constexpr std::size_t kTraceIndent = 26;

}  // namespace

void Log::trace(std::uint32_t offset, std::span<const std::uint8_t> data, bool write, std::uint32_t source,
                int clientId, int deferDelay) {
  // A closed log neither prints nor updates the repeat state.
  if (!isOpen()) return;
  std::lock_guard lock(traceMutex_);
  // Reads and writes keep separate runs, so a read between identical writes does not end the write
  // run.
  RepeatState& last = write ? writes_ : reads_;
  // Accesses longer than the kept copy are never counted as repeats: the rest could differ.
  const bool comparable = data.size() <= kTraceCompareBytes;
  // A match needs the same offset, size, source and bytes; client id and defer delay are not
  // compared.
  if (comparable && last.valid && last.offset == offset && last.size == data.size() && last.source == source &&
      std::memcmp(last.data.data(), data.data(), data.size()) == 0) {
    ++last.count;
    return;
  }
  // A pending run is reported before the new access's dump. For example, three identical writes
  // followed by a different one give one dump, "WRITE repeated 2 times", then the new dump.
  if (last.count > 0) line(write ? kWriteRepeatedFormat : kReadRepeatedFormat, last.count);
  // A non-comparable access leaves valid false, so the next access can never count as its repeat.
  last.valid = comparable;
  last.offset = offset;
  last.size = data.size();
  last.source = source;
  last.count = 0;
  // An empty access stays comparable: with no bytes copied, the zero-length compare matches the
  // next empty access at the same place.
  if (comparable && !data.empty()) std::memcpy(last.data.data(), data.data(), data.size());
  traceLines(offset, data, write, source, clientId, deferDelay);
}

void Log::traceLines(std::uint32_t offset, std::span<const std::uint8_t> data, bool write, std::uint32_t source,
                     int clientId, int deferDelay) {
  constexpr std::uint32_t kLastClientTag = 127;
  constexpr std::uint32_t kDeferredTag = 0xDEAF;
  constexpr std::uint32_t kLuaTag = 0xF00D;
  char label[40];
  // Sources 0 to 127 are client numbers labelled with the client id, for example "3[12] ". Other
  // sources get "s<delay> ", "lua" or "ex".
  if (source <= kLastClientTag) {
    std::snprintf(label, sizeof label, "%d[%d] ", static_cast<int>(source), clientId);
  } else if (source == kDeferredTag) {
    std::snprintf(label, sizeof label, "s%d ", deferDelay);
  } else {
    std::snprintf(label, sizeof label, "%s", source == kLuaTag ? "lua" : "ex");
  }
  char row[256];
  // " READ" is padded to the width of "WRITE".
  int n = std::snprintf(row, sizeof row, "%s%s %04X, % 3d bytes: ", write ? "WRITE" : " READ", label,
                        static_cast<unsigned>(offset), static_cast<int>(data.size()));
  if (data.empty()) {
    line("%s", row);
    return;
  }
  for (std::size_t at = 0; at < data.size(); at += kTraceRow) {
    if (at > 0) {
      // Rows after the first start with 26 spaces instead of the header.
      std::memset(row, ' ', kTraceIndent);
      n = static_cast<int>(kTraceIndent);
    }
    const std::size_t count = std::min(kTraceRow, data.size() - at);
    // A short last row is padded with three spaces per missing byte, so its character column
    // starts where a full row's does.
    for (std::size_t i = 0; i < kTraceRow; ++i) {
      if (i < count) {
        n += std::snprintf(row + n, sizeof row - static_cast<std::size_t>(n), "%02X ", data[at + i]);
      } else {
        std::memcpy(row + n, "   ", 3);
        n += 3;
      }
    }
    row[n++] = ' ';
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t c = data[at + i];
      // Only printable ASCII (0x20 to 0x7E) is shown; any other byte appears as '.'.
      row[n++] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    row[n] = '\0';
    line("%s", row);
  }
}

}  // namespace vexlor::log
