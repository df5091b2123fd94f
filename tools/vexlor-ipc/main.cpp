// vexlor-ipc: read, write and watch offsets of a running VEXLOR5 module from the command line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/message_endpoint.h"
#include "tools/vexlor-ipc/command_line.h"
#include "vexlor/client.h"

namespace {

using vexlor::tools::Action;
using vexlor::tools::CommandLine;
using vexlor::tools::Target;

// Exit codes are 0 for success; 1 for a usage mistake, which also covers an unmatched list pattern
// and a malformed address; 2 when the simulator cannot be reached or a request fails; and 3 when a
// request ends in VEXLOR_ERR_REFUSED.
constexpr int kExitUsage = 1;
constexpr int kExitConnection = 2;
constexpr int kExitRefused = 3;

int usageError(const std::string& problem) {
  std::fprintf(stderr, "vexlor-ipc: %s (vexlor-ipc --help shows the usage)\n", problem.c_str());
  return kExitUsage;
}

// Only used to say where the local endpoints were looked for; when no default folder can be found,
// it falls back to a description.
std::string folderLookedIn(const CommandLine& cmd) {
  if (!cmd.folder.empty()) return cmd.folder;
  auto folder = vexlor::platform::defaultEndpointFolder();
  return folder ? *folder : std::string("the user's runtime folder");
}

// The network is used when --server is given, or when VEXLOR_SERVER is set and non-empty and no
// --folder is given.
bool usesNetwork(const CommandLine& cmd) {
  if (!cmd.server.empty()) return true;
  const char* env = std::getenv("VEXLOR_SERVER");
  return cmd.folder.empty() && env != nullptr && env[0] != '\0';
}

int reportOpenFailure(const CommandLine& cmd, vexlor_status status) {
  // No client exists yet, so the error text is requested with a null client.
  const std::string detail = vexlor_last_error(nullptr);
  // A bad argument on a network open means the address is malformed, so it is treated as a usage
  // mistake; the "bad --server " prefix is left out when the address came from VEXLOR_SERVER.
  if (status == VEXLOR_ERR_BAD_ARGUMENT && usesNetwork(cmd)) {
    // The address itself is wrong: a usage mistake, named with what is wrong with it.
    std::fprintf(stderr, "vexlor-ipc: %s%s (vexlor-ipc --help shows the usage)\n",
                 cmd.server.empty() ? "" : "bad --server ", detail.c_str());
    return kExitUsage;
  }
  // The searched folder is named only for a local open.
  if (status == VEXLOR_ERR_NO_SERVER && !usesNetwork(cmd)) {
    std::fprintf(stderr,
                 "vexlor-ipc: no VEXLOR5 server is running for this user (looked in %s; start the "
                 "simulator, e.g. ./run)\n",
                 folderLookedIn(cmd).c_str());
    return kExitConnection;
  }
  if (!detail.empty()) {
    std::fprintf(stderr, "vexlor-ipc: %s\n", detail.c_str());
  } else {
    std::fprintf(stderr, "vexlor-ipc: %s\n", vexlor_status_text(status));
  }
  return kExitConnection;
}

int reportFailure(vexlor_client* client, vexlor_status status) {
  const char* detail = vexlor_last_error(client);
  if (status == VEXLOR_ERR_NO_SERVER && detail[0] != '\0') {
    std::fprintf(stderr, "vexlor-ipc: %s\n", detail);  // it names the server that went
    return kExitConnection;
  }
  std::fprintf(stderr, "vexlor-ipc: %s%s%s\n", vexlor_status_text(status), detail[0] ? ": " : "", detail);
  return status == VEXLOR_ERR_REFUSED ? kExitRefused : kExitConnection;
}

// An empty listing exits with 1 and prints no heading.
int list(const CommandLine& cmd) {
  const auto lines = vexlor::tools::listCatalog(cmd.pattern);
  if (lines.empty()) {
    std::fprintf(stderr, "vexlor-ipc: no offset in the catalog matches '%s'\n", cmd.pattern.c_str());
    return kExitUsage;
  }
  std::printf("%s\n", vexlor::tools::kListHeading);
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

// Local wall-clock time as HH:MM:SS.mmm, with the milliseconds taken from the same instant as the
// seconds.
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, int(ms));
  return text;
}

// Each round reads every target and then calls vexlor_process once. A line is printed only when
// some value differs from the last printed round, and `last` starts as empty vectors, so the first
// round is always printed. --count therefore counts printed lines, not polls, and no sleep follows
// the final one.
int watch(const CommandLine& cmd, vexlor_client* client) {
  std::vector<std::vector<std::uint8_t>> values, last(cmd.targets.size());
  for (const Target& t : cmd.targets) values.emplace_back(t.size);
  for (std::uint32_t shown = 0; !cmd.count || shown < *cmd.count;) {
    vexlor_status status = VEXLOR_OK;
    for (std::size_t i = 0; i < cmd.targets.size() && status == VEXLOR_OK; ++i) {
      status = vexlor_read(client, cmd.targets[i].offset, cmd.targets[i].size, values[i].data());
    }
    if (status == VEXLOR_OK) status = vexlor_process(client);
    // The first failing status in a round ends watching with that status's exit code.
    if (status != VEXLOR_OK) return reportFailure(client, status);
    if (values != last) {
      std::string line = timestamp();
      for (std::size_t i = 0; i < cmd.targets.size(); ++i) {
        line += (i == 0 ? " " : "  ") + cmd.targets[i].label + "=" + vexlor::tools::showValue(cmd.targets[i], values[i], cmd.raw);
      }
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      last = values;
      ++shown;
    }
    if (cmd.count && shown >= *cmd.count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(cmd.intervalMs));
  }
  return 0;
}

int run(const CommandLine& cmd) {
  vexlor_client* client = nullptr;
  const vexlor_status opened = !cmd.server.empty() ? vexlor_open_server(cmd.server.c_str(), &client)
                                                   : vexlor_open_in(cmd.folder.empty() ? nullptr : cmd.folder.c_str(), &client);
  if (opened != VEXLOR_OK) return reportOpenFailure(cmd, opened);
  if (cmd.verbose) std::fprintf(stderr, "vexlor-ipc: simulator: %s\n", vexlor_server(client));

  int exitCode = 0;
  // parseCommandLine gives read, write and watch at least one target, so front() has an element
  // here.
  const Target& target = cmd.targets.front();
  if (cmd.action == Action::Write) {
    // The write is still sent after the warning.
    const std::string warning = vexlor::tools::readOnlyWarning(target);
    if (!warning.empty()) std::fprintf(stderr, "vexlor-ipc: warning: %s\n", warning.c_str());
    vexlor_status status =
        vexlor_write(client, target.offset, static_cast<std::uint32_t>(cmd.value.size()), cmd.value.data());
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) exitCode = reportFailure(client, status);
  } else if (cmd.action == Action::Read) {
    std::vector<std::uint8_t> bytes(target.size);
    vexlor_status status = vexlor_read(client, target.offset, target.size, bytes.data());
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) {
      exitCode = reportFailure(client, status);
    } else {
      std::printf("%s\n", vexlor::tools::showValue(target, bytes, cmd.raw).c_str());
    }
  } else {
    exitCode = watch(cmd, client);
  }
  // Every path after a successful open reaches this close, including failures, whose exit code is
  // kept.
  vexlor_close(client);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program name, is skipped.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = vexlor::tools::parseCommandLine(args);
  if (!parsed.command) return usageError(parsed.error);
  if (parsed.command->action == Action::Help) {
    std::fputs(vexlor::tools::kUsage, stdout);
    return 0;
  }
  if (parsed.command->action == Action::List) return list(*parsed.command);
  return run(*parsed.command);
}
