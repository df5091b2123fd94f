// The stderr console: the log text as it is written to the file.
#include "log/console.h"

#include <cstdio>

namespace vexlor::log {
namespace {
constexpr std::string_view kConsoleStarted = "Console Started ...\r\n\r\n";
}

void StderrConsole::open() {
  open_ = true;
  write(kConsoleStarted);
}

void StderrConsole::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vexlor::log
