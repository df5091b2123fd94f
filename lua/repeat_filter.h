// Repeat suppression for a plug-in's error lines: equal lines in a row are counted, not written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlor::lua {

/// The count line that ends a run of equal error lines, as the module's trace log words its runs.
inline constexpr const char* kErrorRepeated = "*** LUA Error repeated %d times";

/// One plug-in's last error line and how often it came again since it was last written. An
/// error in a function that runs on every tick must not grow the log without bound, yet the
/// reader must still see that it keeps happening: a long run reports its count every
/// `kSummaryMs`, and once more when it ends.
class RepeatFilter {
 public:
  static constexpr std::uint64_t kSummaryMs = 60000;

  struct Verdict {
    int repeated = 0;    ///< a count line for this many suppressed lines is due first (0: none)
    bool write = false;  ///< then the line itself is written
  };
  /// A line at `nowMs` (any monotonic milliseconds).
  Verdict offer(std::string_view line, std::uint64_t nowMs);
  /// The count not yet reported, forgotten: the run ends (the plug-in ends).
  int finish();

 private:
  std::string last_;
  bool hasLast_ = false;
  int count_ = 0;
  std::uint64_t sinceMs_ = 0;  ///< when the line or the last count line was written
};

}  // namespace vexlor::lua
