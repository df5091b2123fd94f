// vexlor-ipc: read, write and watch offsets of a running VEXLOR5 module from the command line.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/vexlor-ipc/value_format.h"
#include "vexlor/client.h"

namespace {

using vexlor::tools::ValueType;

constexpr const char* kUsage =
    "usage: vexlor-ipc [--folder DIR | --server tcp://HOST:PORT | udp://HOST:PORT] COMMAND ...\n"
    "       vexlor-ipc [--folder DIR] read OFFSET SIZE [--as TYPE]\n"
    "       vexlor-ipc [--folder DIR] write OFFSET TYPE VALUE\n"
    "       vexlor-ipc [--folder DIR] watch OFFSET SIZE [--interval MS] [--as TYPE] [--count N]\n"
    "TYPE: ub sb uw sw ud sd dd flt dbl str hex; numbers are decimal or 0x hexadecimal\n";
constexpr const char* kNoServer =
    "vexlor-ipc: no VEXLOR5 server is running for this user (start the simulator, e.g. ./run)\n";
constexpr int kExitUsage = 1;
constexpr int kExitConnection = 2;
constexpr int kExitRefused = 3;
constexpr std::uint32_t kMaxReadSize = 0x10000;

int usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "vexlor-ipc: %s\n", problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int reportFailure(vexlor_client* client, vexlor_status status) {
  if (status == VEXLOR_ERR_NO_SERVER) {
    std::fputs(kNoServer, stderr);
    return kExitConnection;
  }
  const char* detail = vexlor_last_error(client);
  std::fprintf(stderr, "vexlor-ipc: %s%s%s\n", vexlor_status_text(status), detail[0] ? ": " : "", detail);
  return status == VEXLOR_ERR_REFUSED ? kExitRefused : kExitConnection;
}

struct Options {
  std::optional<ValueType> as;
  std::uint32_t intervalMs = 500;
  std::optional<std::uint32_t> count;
};

// Parses the trailing --as/--interval/--count options; returns false on anything unknown.
bool parseOptions(const std::vector<std::string_view>& args, std::size_t from, bool watch, Options& options) {
  for (std::size_t i = from; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return false;
    if (args[i] == "--as") {
      options.as = vexlor::tools::parseValueType(args[i + 1]);
      if (!options.as) return false;
    } else if (watch && args[i] == "--interval") {
      const auto ms = vexlor::tools::parseNumber(args[i + 1]);
      if (!ms || *ms == 0) return false;
      options.intervalMs = *ms;
    } else if (watch && args[i] == "--count") {
      options.count = vexlor::tools::parseNumber(args[i + 1]);
      if (!options.count) return false;
    } else {
      return false;
    }
  }
  return true;
}

int readOnce(vexlor_client* client, std::uint32_t offset, std::vector<std::uint8_t>& bytes) {
  vexlor_status status = vexlor_read(client, offset, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  if (status == VEXLOR_OK) status = vexlor_process(client);
  return status == VEXLOR_OK ? 0 : reportFailure(client, status);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const char* folder = nullptr;
  std::string folderText;
  while (args.size() >= 2 && (args[0] == "--folder" || args[0] == "--server")) {
    if (args[0] == "--folder") {
      folderText = std::string(args[1]);
      folder = folderText.c_str();
    } else {
      // The client library reads the server from the environment, as any program's would.
      ::setenv("VEXLOR_SERVER", std::string(args[1]).c_str(), 1);
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3) return usage(nullptr);
  const std::string_view command = args[0];
  const auto offset = vexlor::tools::parseNumber(args[1]);
  if (!offset) return usage("bad OFFSET");

  Options options;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> value;
  if (command == "read" || command == "watch") {
    const auto parsed = vexlor::tools::parseNumber(args[2]);
    if (!parsed || *parsed == 0 || *parsed > kMaxReadSize) return usage("bad SIZE (1 to 65536)");
    size = *parsed;
    if (!parseOptions(args, 3, command == "watch", options)) return usage("bad option");
  } else if (command == "write") {
    if (args.size() != 4) return usage(nullptr);
    const auto type = vexlor::tools::parseValueType(args[2]);
    if (!type) return usage("bad TYPE");
    auto encoded = vexlor::tools::encodeValue(*type, args[3]);
    if (!encoded) return usage("VALUE does not fit TYPE");
    value = std::move(*encoded);
  } else {
    return usage("unknown command");
  }

  vexlor_client* client = nullptr;
  const vexlor_status opened = vexlor_open_in(folder, &client);
  if (opened != VEXLOR_OK) return reportFailure(nullptr, opened);

  int exitCode = 0;
  const ValueType shownAs = options.as.value_or(ValueType::HEX);
  if (command == "write") {
    vexlor_status status = vexlor_write(client, *offset, static_cast<std::uint32_t>(value.size()), value.data());
    if (status == VEXLOR_OK) status = vexlor_process(client);
    if (status != VEXLOR_OK) exitCode = reportFailure(client, status);
  } else if (command == "read") {
    std::vector<std::uint8_t> bytes(size);
    exitCode = readOnce(client, *offset, bytes);
    if (exitCode == 0) std::printf("%s\n", vexlor::tools::formatValue(shownAs, bytes).c_str());
  } else {
    std::vector<std::uint8_t> bytes(size), last;
    for (std::uint32_t shown = 0; !options.count || shown < *options.count;) {
      exitCode = readOnce(client, *offset, bytes);
      if (exitCode != 0) break;
      if (bytes != last) {
        std::printf("%s\n", vexlor::tools::formatValue(shownAs, bytes).c_str());
        std::fflush(stdout);
        last = bytes;
        ++shown;
      }
      if (options.count && shown >= *options.count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(options.intervalMs));
    }
  }
  vexlor_close(client);
  return exitCode;
}
