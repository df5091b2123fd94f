// Macros: .MCRO files numbered through [MacroFiles], their entries, running them, and recording
// mouse macros into a file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/action_encoding.h"
#include "platform/file_system.h"
#include "platform/log_sink.h"

namespace vexlor::input {

inline constexpr int kMaxMacroFiles = 127;
inline constexpr std::size_t kMaxMacroEntries = 999;
inline constexpr int kMaxMacroNesting = 16;

namespace macroflag {
inline constexpr std::uint8_t kKey = 0x01;
inline constexpr std::uint8_t kFirst = 0x02;
inline constexpr std::uint8_t kMore = 0x04;
inline constexpr std::uint8_t kNoParameter = 0x08;
inline constexpr std::uint8_t kMouse = 0x10;
inline constexpr int kLvarShift = 5;  ///< bits 5-7: 1 SET, 2 INC, 3 DEC, 4 TOG, 5 CYC, 6 SBI, 7 CBI
}  // namespace macroflag

enum class LvarOp { None, Set, Inc, Dec, Tog, Cyc, Sbi, Cbi };

/// Mouse click types by index: None, RightSingle ... Count.
std::string_view clickTypeName(int clickType);

struct MacroEntry {
  std::uint16_t number = 0;
  std::string name;
  std::uint8_t flags = 0;
  std::uint32_t value = 0;  ///< key action, action code (offset actions without the offset), rectangle id
  std::uint32_t parameter = 0;
  std::uint16_t offset = 0;
  double lvarValue = 0;  ///< local-variable operand
  LvarOp lvarOp() const { return static_cast<LvarOp>(flags >> macroflag::kLvarShift); }
};

struct MacroFile {
  std::string baseName;
  std::vector<MacroEntry> entries;
};

/// Parses one action text of a macro into `entry` (name already set); false when it fits none.
bool parseMacroAction(std::string_view text, MacroEntry& entry);
/// A macro file's [Macros] section (key=value lines): the entries in macro-number order, at most 999.
std::vector<MacroEntry> parseMacroSection(const std::vector<std::string>& lines);

/// Numbers the files of one kind ("Lua" with ".lua", "Macro" with ".MCRO") through their section
/// ([LuaFiles], [MacroFiles]): a name already under a key keeps that number; a new one takes the
/// lowest free key, written back. Names are base names of 1 to 16 characters; when every key is
/// taken, "***ERROR: Too many %s files (max is 127), \"%s\" is omitted" is logged and numbering stops.
struct NumberedSection {
  std::function<std::optional<std::string>(std::string_view key)> read;
  std::function<void(std::string_view key, std::string_view value)> write;
};
std::array<std::string, kMaxMacroFiles + 1> numberFiles(const std::vector<std::string>& fileNames,
                                                        std::string_view extension, std::string_view kind,
                                                        const NumberedSection& section,
                                                        platform::LogSink& log);

/// The macro table and RunMacro. Runs on the user-interface thread.
class Macros {
 public:
  struct Deps {
    platform::FileSystem* files = nullptr;
    /// SendKeyToFS press-and-release with the key's shift bits (16 Alt ... 21 Menu).
    std::function<void(std::uint32_t keyAction)> sendKey;
    /// An action through the control path (macro actions come back through RunMacro).
    std::function<void(std::uint32_t code, std::uint32_t parameter, std::uint16_t offset)> act;
    std::function<bool(std::uint32_t rectangle, int clickType)> gaugeMouse;
    std::function<std::optional<double>(std::string_view name)> readLvar;
    std::function<bool(std::string_view name, double value)> writeLvar;
    std::function<bool()> panelsOff;
    platform::LogSink* log = &platform::noLog();  ///< never null; the button and key bit gates the optional lines
  };
  explicit Macros(Deps deps);

  /// Reads one file's [Macros] into row `number` (1-127). A missing or empty file gives no entries.
  void LoadMacroFile(int number, const std::string& path);
  void clear();
  /// Performs the macro named by `code` (file in bits 16-22, macro in the low 16 bits). An unknown
  /// file or macro does nothing. Nesting deeper than 16 stops with a log line.
  void RunMacro(std::uint32_t code, std::uint32_t parameter, std::uint32_t extra = 0);

  const MacroFile* file(int number) const;
  std::string fileName(int number) const;
  std::string macroName(int number, int macro) const;
  int fileNumber(std::string_view baseName) const;

 private:
  void perform(const MacroEntry& e, std::uint32_t parameter);
  void lvar(const MacroEntry& e, std::uint32_t parameter);
  void log(const std::string& line) const { deps_.log->line(line); }

  Deps deps_;
  std::array<MacroFile, kMaxMacroFiles + 1> files_;
};

/// Recording mouse macros (the options window's "Making macro file"): a clicked rectangle, a typed
/// name, Tab to test, Enter to store, Escape to cancel; SaveMouseMacros writes the file.
class MacroRecorder {
 public:
  MacroRecorder(platform::FileSystem& files, std::string path, platform::LogSink& log,
                std::function<bool(std::uint32_t, int)> gaugeMouse);

  void BeginMouseMacro(std::uint32_t rectangle, int clickType);
  /// A typed character: printable ones build the name (16 at most, "=" refused); 8 Backspace,
  /// 127 Delete clears, 9 Tab tests the click, 13 Enter stores, 27 Escape cancels.
  void type(char c);
  /// The text the window shows now.
  std::string display() const;
  /// Keeps the old file as ".bak" and writes [Macros] anew; false when it could not be written.
  bool SaveMouseMacros();
  bool active() const { return active_; }

 private:
  struct Recorded {
    int number;
    std::string name;
    std::uint32_t rectangle;
    int clickType;
  };
  platform::FileSystem& files_;
  std::string path_;
  platform::LogSink& log_;
  std::function<bool(std::uint32_t, int)> gaugeMouse_;
  std::vector<Recorded> recorded_;
  bool active_ = false;
  std::uint32_t rectangle_ = 0;
  int clickType_ = 0;
  std::string name_;
};

}  // namespace vexlor::input
