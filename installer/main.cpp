// install-vexlor5: installs VEXLOR5 into a simulator installation and registers it in DLL.XML.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/install_run.h"
#include "installer/payload.h"

namespace {

// A box's line breaks are lone CRs; on a terminal they become new lines.
std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexlor::installer;
  const ParsedArguments parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help || !parsed.error.empty()) {
    if (!parsed.error.empty()) std::fprintf(stderr, "install-vexlor5: %s\n", parsed.error.c_str());
    std::fprintf(stderr, "%.*s", static_cast<int>(kUsage.size()), kUsage.data());
    return parsed.help ? 0 : 2;
  }
  InstallEnvironment env;
  env.payload = carriedPayload();
  env.folders = userFoldersFromEnvironment();
  env.reporter.logText = [](std::string_view text) { std::fputs(printable(text).c_str(), stderr); };
  env.reporter.box = [](int code, std::string_view text) {
    std::fprintf(stderr, "\n[VEXLOR5 Installer for P3D version 4] %s%s\n\n", code > 0 ? "ERROR: " : "",
                 printable(text).c_str());
  };
  return runInstallation(parsed.options, env);
}
