// The log's added controls: LogOptions changes, console switching and new logs.
#include "log/log_controls.h"

namespace vexlor::log {
namespace {

constexpr const char* kOptionsChangedFormat = "LogOptions changed, now %08X %08X";
constexpr std::uint32_t kDebugLuaParameterBit = 0x80;
// The bits "log debug" with parameter 0 keeps: General, Weather, Writes and Reads; everything
// else, the test switches and bits 60 to 63 included, is cleared.
constexpr std::uint64_t kKeptByDebugOff = 0xF;  // bits 0 to 3

void setOptionsLogged(Log& log, std::uint64_t options) {
  // Setting the same value again changes nothing, so no "LogOptions changed" line is written.
  if (options == log.options()) return;
  log.setOptions(options);
  // The high 32 bits come first, so options 0x8000000000000001 log as "80000000 00000001".
  log.line(kOptionsChangedFormat, static_cast<unsigned>(options >> 32), static_cast<unsigned>(options & 0xFFFFFFFF));
}

}  // namespace

LogControlResult applyLogControl(Log& log, std::uint32_t control, std::uint32_t parameter, bool debugLua) {
  LogControlResult result;
  result.handled = true;
  const std::uint64_t options = log.options();
  // Parameter bits map through the control-parameter table, so parameter 0x21 selects bit 1
  // (weather) and bit 60 (axes).
  const std::uint64_t selected = controlParameterBits(parameter);
  // Bit 7 has no LogOptions bit in that table; it only drives result.debugLua below.
  const bool luaBit = (parameter & kDebugLuaParameterBit) != 0;
  switch (static_cast<LogControl>(control)) {
    case LogControl::Set:
      setOptionsLogged(log, options | selected);
      if (luaBit) result.debugLua = true;
      break;
    case LogControl::Clear:
      setOptionsLogged(log, options & ~selected);
      if (luaBit) result.debugLua = false;
      break;
    case LogControl::Toggle:
      setOptionsLogged(log, options ^ selected);
      if (luaBit) result.debugLua = !debugLua;
      break;
    case LogControl::ConsoleOn:
      log.setConsole(true);
      break;
    case LogControl::ConsoleOff:
      log.setConsole(false);
      break;
    case LogControl::Debug:
      if (parameter != 0) {
        // The parameter is widened before the shift, so its high bits reach bits 32 to 35. For
        // example, parameter 2 sets bit 5.
        setOptionsLogged(log, options | (std::uint64_t{parameter} << 4));
        result.debugMarlin = true;
      } else {
        setOptionsLogged(log, options & kKeptByDebugOff);
        result.debugMarlin = false;
      }
      break;
    case LogControl::New:
      // This is set without a log line: the change is reported after start(), in the new file.
      log.setOptions(options | bitMask(LogBit::General));
      if (log.consoleOn()) {  // reopened, so the console starts afresh with the new log
        log.setConsole(false);
        log.setConsole(true);
      }
      (void)log.start(StartMode::NewLog);
      // Said in the new log, where the reader of the new file looks for it.
      if (log.options() != options) {
        // This compares with the value captured on entry, so it logs only when something changed,
        // such as a General bit that was clear.
        log.line(kOptionsChangedFormat, static_cast<unsigned>(log.options() >> 32),
                 static_cast<unsigned>(log.options() & 0xFFFFFFFF));
      }
      break;
    case LogControl::Test:
      // All test switches are replaced and bits outside 32 to 59 keep their values. For example,
      // parameter 0x800 leaves only bit 43 among the test bits.
      setOptionsLogged(log, (options & ~kTestBits) | testOptionBits(parameter));
      break;
    default:
      // Any other control leaves the log untouched and reports unhandled, so the caller can route
      // it elsewhere.
      result.handled = false;
      break;
  }
  return result;
}

}  // namespace vexlor::log
