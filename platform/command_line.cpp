// Splitting Windows-style command lines; pure text work, no system calls.
#include "platform/command_line.h"

namespace vexlor::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> parseCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && isBlank(line[i])) ++i;
  if (i == n) return args;

  // Program name: quotes only group.
  std::string program;
  bool inQuote = false;
  for (; i < n && (inQuote || !isBlank(line[i])); ++i) {
    if (line[i] == '"') {
      inQuote = !inQuote;
    } else {
      program += line[i];
    }
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i == n) break;
    std::string arg;
    inQuote = false;
    while (i < n && (inQuote || !isBlank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the code below, where it groups.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (inQuote && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        inQuote = !inQuote;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string executableStem(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot names a hidden file rather than starting an extension.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace vexlor::platform
