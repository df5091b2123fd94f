// The command line of vexlor-ipc, parsed into what to do; nothing here talks to the module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/offsetmap/catalog/catalog.h"
#include "tools/vexlor-ipc/value_format.h"

namespace vexlor::tools {

/// One offset to read, watch or write, by number or by catalog name.
struct Target {
  std::string label;          ///< as the user wrote it
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::optional<ValueType> as;                     ///< shown (or written) as this type
  const catalog::CatalogEntry* entry = nullptr;    ///< shown in its units when `as` is unset
};

enum class Action { Help, Read, Write, Watch, List };

struct CommandLine {
  Action action = Action::Help;
  std::string folder;                 ///< empty: the user's default endpoint folder
  std::string server;                 ///< tcp://HOST:PORT or udp://HOST:PORT; empty: this machine
                                      ///< (or VEXLOR_SERVER); checked when it is opened
  bool verbose = false;               ///< say on stderr which simulator answered
  bool raw = false;                   ///< values in units unrounded
  std::string pattern;                ///< list: the names to show (empty: all)
  std::vector<Target> targets;        ///< one for read and write, one or more for watch
  std::vector<std::uint8_t> value;    ///< write: the bytes
  std::uint32_t intervalMs = 500;
  std::optional<std::uint32_t> count;
};

/// A parsed command line, or the one-line reason it cannot be carried out.
struct ParseResult {
  std::optional<CommandLine> command;
  std::string error;
};

[[nodiscard]] ParseResult parseCommandLine(const std::vector<std::string_view>& args);

/// The usage text, printed for --help.
extern const char* const kUsage;

/// A value read at a target, as it is shown: in units for catalog entries (rounded to the
/// catalog's precision unless `raw`), else as `as` or hex.
[[nodiscard]] std::string showValue(const Target& target, const std::vector<std::uint8_t>& bytes, bool raw = false);

/// The catalog lines `list` prints for a pattern: a part of the name, alias or simulator
/// variable (any case), or a shell pattern with * and ?. Empty when nothing matches.
[[nodiscard]] std::vector<std::string> listCatalog(std::string_view pattern);
/// The heading line of `list`.
extern const char* const kListHeading;

/// The warning for a write that the catalog says changes nothing, or "".
[[nodiscard]] std::string readOnlyWarning(const Target& target);

}  // namespace vexlor::tools
