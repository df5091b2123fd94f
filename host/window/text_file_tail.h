// The text-file display: text appended to a file goes, as a display record, to the plug-ins that ask for it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_peek.h"

namespace vexlor::window {

/// The record plug-ins receive for text type 1024: 4,112 bytes, laid out as they expect.
struct DisplayRecord {
  static constexpr std::int32_t kTextFileType = 1024;
  static constexpr std::size_t kTextCapacity = 4096;
  std::int32_t type = kTextFileType;
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t length = 0;  ///< text length with its terminating zero
  std::array<char, kTextCapacity> text{};
};
static_assert(sizeof(DisplayRecord) == 4112);

struct TextFileOptions {
  std::string path;             ///< [General] TextFileForDisplay; empty: off
  std::uint32_t maxRead = 0;    ///< [General] TextFileMaxRead; 0: no limit of its own
  bool numbers = false;         ///< [General] TextFileNumbers
  bool phonetics = false;       ///< [General] TextFilePhonetics
};

/// One pass every 500 ms on the "TextFileDisplayTimer" thread. Not thread-safe by itself:
/// only that thread runs passes.
class TextFileTail {
 public:
  /// At most this many characters of text, so the terminator always fits.
  static constexpr std::size_t kMaxText = DisplayRecord::kTextCapacity - 1;

  TextFileTail(platform::FilePeek& files, TextFileOptions options, std::function<void(const DisplayRecord&)> deliver);

  /// Looks at the file when it is new to this tail or changed since the last look. The first
  /// look only notes where the file ends. Later looks read what was appended (the newest
  /// part when there is more than the limits allow); a file that shrank below the last read
  /// position starts over as at the first look.
  void pass();

 private:
  platform::FilePeek& files_;
  TextFileOptions options_;
  std::function<void(const DisplayRecord&)> deliver_;
  bool started_ = false;
  platform::FileMark last_;
  std::uint64_t position_ = 0;
  DisplayRecord record_;
};

}  // namespace vexlor::window
