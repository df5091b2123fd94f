// A running simhost with the real module in a private folder, for black-box tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexlor/client.h"

namespace vexlor::blackbox {

/// Starts simhost on a fresh simulator folder whose Modules/ holds a copy of the module; its
/// IPC endpoints live in that folder too, so parallel tests never meet. Stops it in the destructor.
class SimhostProcess {
 public:
  SimhostProcess();
  /// As above; `prepare` runs on the fresh folder (its path given) before simhost starts.
  explicit SimhostProcess(const std::function<void(const std::string&)>& prepare);
  /// As above; `settings`, when not empty, becomes the module's VEXLOR5.ini.
  explicit SimhostProcess(const std::string& settings);
  /// With more simhost arguments and a settings file (VEXLOR5.ini) to start from.
  SimhostProcess(const std::vector<std::string>& extraArgs, const std::string& settings);
  /// With more simhost arguments, and `prepare` run on the fresh folder before simhost starts.
  SimhostProcess(const std::vector<std::string>& extraArgs, const std::function<void(const std::string&)>& prepare);
  /// With more simhost arguments (after --root). The simhost and module used are the ones built
  /// with this test, or those named by VEXLOR_BLACKBOX_SIMHOST and VEXLOR_BLACKBOX_MODULE (so the
  /// same tests run against another build, such as Release).
  explicit SimhostProcess(const std::vector<std::string>& extraArgs);
  ~SimhostProcess();
  SimhostProcess(const SimhostProcess&) = delete;
  SimhostProcess& operator=(const SimhostProcess&) = delete;

  /// Sends one world command line on simhost's standard input.
  void command(const std::string& line);
  /// Asks simhost to close (as Ctrl-C does) and waits for it; returns its exit status.
  int stop();
  /// Stops simhost and starts it again on the same folder, as a user restarting the simulator.
  void restart();
  /// Everything simhost printed so far, and the module's log file.
  std::string output() const;
  std::string moduleLog() const;

  /// A client connected to this simhost's module, waiting up to `timeout` for the server.
  vexlor_client* connect(std::chrono::milliseconds timeout);
  const std::string& endpointFolder() const { return endpoints_; }
  const std::string& root() const { return root_; }
  pid_t pid() const { return pid_; }

 private:
  void spawn();

  std::string root_;
  std::string endpoints_;
  std::vector<std::string> extraArgs_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
};

/// Reads `size` bytes at `offset` in one request; false on any client error.
bool readOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, void* out);
bool writeOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, const void* in);

}  // namespace vexlor::blackbox
