// simhost: the stand-in simulator that loads VEXLOR5 and flies a simulated aircraft.
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dispatcher.h"
#include "platform/instance_lock.h"
#include "platform/message_endpoint.h"
#include "simhost/host.h"
#include "platform/simulator_version.h"
#include "simhost/host_exports.h"

namespace {

// Printed on stdout for --help and on stderr, with exit status 2, for an unknown or incomplete
// argument.
constexpr const char* kUsage =
    "usage: simhost --root DIR [--seconds N] [--fps N] [--load-complete-ms N] [--no-panels]\n"
    "  --root DIR            simulator installation folder holding DLL.XML and Modules/\n"
    "  --seconds N           stop after N seconds (default: run until Ctrl-C)\n"
    "  --fps N               frames per second (default 30)\n"
    "  --load-complete-ms N  when the loading-complete message goes out (default 1000)\n"
    "  --no-panels           leave every Panels slot empty\n"
    "  --audio-file PATH     sound output goes to PATH (raw 16-bit stereo, 44.1 kHz) through SDL's disk driver\n"
    "  --status N            print a status line every N seconds\n"
    "  --engines N           engines of the user aircraft, 1-4 (default 2)\n"
    "  --joy NAME:VID:PID:AXES:BUTTONS:HATS  attach a virtual joystick (VID, PID hexadecimal; repeatable)\n"
    "Lines on standard input are commands (\"status\", \"set VAR value\", \"event NAME 1\", ...): \"help\" lists them all.\n"
    "  --sim-version A.B.C.D the simulator version modules see (default: ROOT/Prepar3D.version, else 4.5.14.0)\n";

// Accepts only a whole, non-negative number: "30" passes, while "30x", "" and "-1" fail.
bool parseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Started without standard input, fd 0 would go to the next file we open and be read as commands.
  if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
    // When fd 0 is closed, open returns the lowest free descriptor, which is 0, so /dev/null fills
    // it and reading standard input gives end of file at once; a higher number means fd 0 was not
    // free after all, and that extra descriptor is closed.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull > STDIN_FILENO) ::close(devNull);
  }
  vexlor::simhost::HostOptions options;
  bool versionGiven = false;
  // Arguments are read left to right; repeating an option overwrites the earlier value, except
  // --joy, which adds one more joystick each time.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument; when it is missing or not a number, prints usage and exits with
    // status 2.
    auto value = [&](double& out) {
      if (i + 1 >= argc || !parseNumber(argv[++i], out)) {
        std::fprintf(stderr, "simhost: %s needs a number\n%s", arg.c_str(), kUsage);
        std::exit(2);
      }
    };
    double number = 0;
    // --root, --sim-version, --joy and --audio-file given as the last argument fall through to the
    // final branch, which prints usage.
    if (arg == "--root" && i + 1 < argc) {
      options.root = argv[++i];
    } else if (arg == "--seconds") {
      value(options.runSeconds);
    } else if (arg == "--fps") {
      value(options.framesPerSecond);
    } else if (arg == "--load-complete-ms") {
      value(number);
      // The cast drops any fraction: 250.9 gives 250 ms.
      options.loadCompleteAfterMs = static_cast<std::uint64_t>(number);
    } else if (arg == "--sim-version" && i + 1 < argc) {
      versionGiven = true;
      unsigned parts[4] = {};
      if (std::sscanf(argv[++i], "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) < 2) {
        std::fprintf(stderr, "simhost: --sim-version needs A.B[.C.D]\n");
        return 2;
      }
      vexlor::simhost::publishVersion({static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
                                       static_cast<std::uint16_t>(parts[2]), static_cast<std::uint16_t>(parts[3])});
    } else if (arg == "--engines") {
      value(number);
      if (number < 1 || number > 4) {
        std::fprintf(stderr, "simhost: --engines needs 1 to 4\n");
        return 2;
      }
      options.engines = static_cast<int>(number);
    } else if (arg == "--status") {
      value(options.statusSeconds);
    } else if (arg == "--joy" && i + 1 < argc) {
      options.joysticks.push_back(argv[++i]);
    } else if (arg == "--audio-file" && i + 1 < argc) {
      // SDL's disk driver writes what would be heard (16-bit stereo at 44.1 kHz) to the file.
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::setenv("SDL_DISKAUDIOFILE", argv[++i], 1);
    } else if (arg == "--no-panels") {
      options.panels = false;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  // --root is the only required option.
  if (options.root.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  // The installation's version file says which simulator release this is, unless told otherwise.
  if (!versionGiven) {
    if (auto version = vexlor::platform::readSimulatorVersion(options.root)) vexlor::simhost::publishVersion(*version);
  }

  // One simulator per user: a second one would share the first one's endpoints, and its module
  // would rotate the log and rewrite the settings of an installation that is in use.
  auto endpoints = vexlor::platform::defaultEndpointFolder();
  if (!endpoints) {
    std::fprintf(stderr, "simhost: no private runtime folder: %s\n", endpoints.message().c_str());
    return 1;
  }
  // The lock file lives in the endpoint folder, which is why that folder must exist first;
  // `instance` is kept alive until main returns.
  auto instance = vexlor::platform::InstanceLock::acquire(
      *endpoints + "/simhost.lock", "simhost (process " + std::to_string(::getpid()) + ", root " + options.root + ")");
  if (!instance) {
    std::fprintf(stderr, "simhost: another simulator is already running for this user: %s; stop it first\n",
                 instance.message().c_str());
    return 1;
  }
  if (!std::filesystem::is_regular_file(options.root + "/DLL.XML")) {
    std::fprintf(stderr, "simhost: %s/DLL.XML not found: --root must be a simulator installation (./run makes one)\n",
                 options.root.c_str());
    return 1;
  }

  // Ctrl-C and termination arrive as readable bytes on the user-interface thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The signals must be blocked before signalfd so that they queue as readable records instead of
  // taking their default action; threads started later inherit the mask.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

  // Held so it can go before the modules unload: work they queued is their own code.
  std::optional<vexlor::platform::Dispatcher> loop(std::in_place);
  // Held in an optional so that it can be destroyed at a chosen point, before `host` and the
  // modules it loaded.
  vexlor::platform::Dispatcher& ui = *loop;
  // Published before SimHost is built, so the dispatcher can be found from the host's construction
  // on; the remaining exports need `host` and follow it.
  vexlor::simhost::publishUiDispatcher(&ui);
  vexlor::simhost::SimHost host(ui, options);
  vexlor::simhost::publishUiWindows(&host.windows());
  vexlor::simhost::publishSimLink(&host.simLink());
  // A negative percent only reads; 0 or more sets the density first, and the density in force is
  // returned.
  vexlor::simhost::publishTrafficDensity([&host](int percent) {
    if (percent >= 0) host.world().setTrafficDensity(percent);
    return host.world().trafficDensity();
  });
  vexlor::simhost::publishDesktop(&host.desktop());

  // World commands typed (or piped) on standard input, one per line.
  std::string pending;
  vexlor::platform::WatchId stdinWatch = 0;
  // The lambda captures `stdinWatch` by reference, so it sees the id assigned here by the time it
  // runs.
  stdinWatch = ui.watchFd(STDIN_FILENO, vexlor::platform::kReadable, [&](unsigned) {
    char buffer[512];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // On end of input or a read error, only the watch is removed and the simulator keeps running.
    if (n <= 0) {
      ui.unwatchFd(stdinWatch);
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // Example: reading "stat" and then "us\nhang 2\n" runs "status", then "hang 2"; a trailing
    // fragment waits in `pending`.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "quit" and "exit" are taken here and never reach the command language.
      if (line == "quit" || line == "exit") {
        host.quit();
      } else if (!line.empty()) {
        host.command(line);
      }
    }
    // Text with no newline for over 4096 bytes is dropped.
    if (pending.size() > 4096) pending.clear();  // no line is that long
  });
  if (signalFd >= 0) {
    ui.watchFd(signalFd, vexlor::platform::kReadable, [&](unsigned) {
      signalfd_siginfo info{};
      // Every queued record is drained so the descriptor stops being readable; a second Ctrl-C
      // only asks quit() again, which does nothing once closing.
      while (::read(signalFd, &info, sizeof info) == sizeof info) {
      }
      std::printf("simhost: stopping\n");
      host.quit();
    });
  }

  host.loadModules();
  // Each module that failed has already been reported by loadModules.
  if (host.moduleCount() == 0) {
    std::fprintf(stderr, "simhost: no module could be loaded from %s/DLL.XML (see the lines above)\n",
                 options.root.c_str());
    return 1;
  }
  std::printf("simhost: simulator root %s, %zu module(s) loaded, %g frames/s%s\n", options.root.c_str(),
              host.moduleCount(), options.framesPerSecond,
              options.runSeconds > 0 ? "" : "; Ctrl-C stops");
  std::fflush(stdout);
  // Blocks until quit() or the --seconds timer ends the loop.
  host.run();
  // `host` and its modules live until main returns, so work they left queued is dropped while
  // their code is still loaded.
  loop.reset();  // drops what modules left queued while their code is still loaded
  // Withdrawn so that nothing finds the destroyed dispatcher or the host's objects through the
  // exports.
  vexlor::simhost::publishUiDispatcher(nullptr);
  vexlor::simhost::publishUiWindows(nullptr);
  vexlor::simhost::publishSimLink(nullptr);
  vexlor::simhost::publishTrafficDensity({});
  vexlor::simhost::publishDesktop(nullptr);
  if (signalFd >= 0) ::close(signalFd);
  std::printf("simhost: stopped\n");
  return 0;
}
