// A running simhost with the real module in a private folder, for black-box tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vexlor/client.h"

namespace vexlor::blackbox {

/// Starts simhost on a fresh simulator folder whose Modules/ holds a copy of the module; its
/// IPC endpoints live in that folder too, so parallel tests never meet. Stops it in the destructor.
class SimhostProcess {
 public:
  /// `extraArgs` go to simhost after --root. The simhost and module used are the ones built
  /// with this test, or those named by VEXLOR_BLACKBOX_SIMHOST and VEXLOR_BLACKBOX_MODULE
  /// (so the same tests run against another build, such as Release).
  explicit SimhostProcess(const std::vector<std::string>& extraArgs = {});
  ~SimhostProcess();
  SimhostProcess(const SimhostProcess&) = delete;
  SimhostProcess& operator=(const SimhostProcess&) = delete;

  /// Sends one world command line on simhost's standard input.
  void command(const std::string& line);
  /// Asks simhost to close (as Ctrl-C does) and waits for it; returns its exit status.
  int stop();
  /// Everything simhost printed so far, and the module's log file.
  std::string output() const;
  std::string moduleLog() const;

  /// A client connected to this simhost's module, waiting up to `timeout` for the server.
  vexlor_client* connect(std::chrono::milliseconds timeout);
  const std::string& endpointFolder() const { return endpoints_; }
  const std::string& root() const { return root_; }
  pid_t pid() const { return pid_; }

 private:
  std::string root_;
  std::string endpoints_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
};

/// Reads `size` bytes at `offset` in one request; false on any client error.
bool readOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, void* out);
bool writeOffset(vexlor_client* client, std::uint32_t offset, std::uint32_t size, const void* in);

}  // namespace vexlor::blackbox
