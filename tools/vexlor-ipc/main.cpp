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

constexpr int kExitUsage = 1;
constexpr int kExitConnection = 2;
constexpr int kExitRefused = 3;

int usageError(const std::string& problem) {
  std::fprintf(stderr, "vexlor-ipc: %s (vexlor-ipc --help shows the usage)\n", problem.c_str());
  return kExitUsage;
}

std::string folderLookedIn(const CommandLine& cmd) {
  if (!cmd.folder.empty()) return cmd.folder;
  auto folder = vexlor::platform::defaultEndpointFolder();
  return folder ? *folder : std::string("the user's runtime folder");
}

int reportFailure(const CommandLine& cmd, vexlor_client* client, vexlor_status status) {
  if (status == VEXLOR_ERR_NO_SERVER) {
    std::fprintf(stderr,
                 "vexlor-ipc: no VEXLOR5 server is running for this user (looked in %s; start the "
                 "simulator, e.g. ./run)\n",
                 folderLookedIn(cmd).c_str());
    return kExitConnection;
  }
  const char* detail = client ? vexlor_last_error(client) : "";
  std::fprintf(stderr, "vexlor-ipc: %s%s%s\n", vexlor_status_text(status), detail[0] ? ": " : "", detail);
  return status == VEXLOR_ERR_REFUSED ? kExitRefused : kExitConnection;
}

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

int watch(const CommandLine& cmd, vexlor_client* client) {
  std::vector<std::vector<std::uint8_t>> values, last(cmd.targets.size());
  for (const Target& t : cmd.targets) values.emplace_back(t.size);
  for (std::uint32_t shown = 0; !cmd.count || shown < *cmd.count;) {
    vexlor_status status = VEXLOR_OK;
    for (std::size_t i = 0; i < cmd.targets.size() && status == VEXLOR_OK; ++i) {
      status = vexlor_read(client, cmd.targets[i].offset, cmd.targets[i].size, values[i].data());
    }
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) return reportFailure(cmd, client, status);
    if (values != last) {
      std::string line = timestamp();
      for (std::size_t i = 0; i < cmd.targets.size(); ++i) {
        line += (i == 0 ? " " : "  ") + cmd.targets[i].label + "=" + vexlor::tools::showValue(cmd.targets[i], values[i]);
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
  // The client library reads the server from the environment, as any program's would.
  if (!cmd.server.empty()) ::setenv("VEXLOR_SERVER", cmd.server.c_str(), 1);
  vexlor_client* client = nullptr;
  const vexlor_status opened = vexlor_open_in(cmd.folder.empty() ? nullptr : cmd.folder.c_str(), &client);
  if (opened != VEXLOR_OK) return reportFailure(cmd, nullptr, opened);

  int exitCode = 0;
  const Target& target = cmd.targets.front();
  if (cmd.action == Action::Write) {
    vexlor_status status =
        vexlor_write(client, target.offset, static_cast<std::uint32_t>(cmd.value.size()), cmd.value.data());
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) exitCode = reportFailure(cmd, client, status);
  } else if (cmd.action == Action::Read) {
    std::vector<std::uint8_t> bytes(target.size);
    vexlor_status status = vexlor_read(client, target.offset, target.size, bytes.data());
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) {
      exitCode = reportFailure(cmd, client, status);
    } else {
      std::printf("%s\n", vexlor::tools::showValue(target, bytes).c_str());
    }
  } else {
    exitCode = watch(cmd, client);
  }
  vexlor_close(client);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto parsed = vexlor::tools::parseCommandLine(args);
  if (!parsed.command) return usageError(parsed.error);
  if (parsed.command->action == Action::Help) {
    std::fputs(vexlor::tools::kUsage, stdout);
    return 0;
  }
  return run(*parsed.command);
}
